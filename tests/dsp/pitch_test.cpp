#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "dsp/note_table.h"
#include "dsp/pitch_analysis_p.h"
#include "support/waveforms.h"

namespace ostinel::dsp {
namespace {

namespace sig = testing::waveforms;
using detail::PitchReading;

constexpr std::size_t kBufferSamples = 12288;  // 24576 bytes, one analysis of the tuner

// What the tuner shows: the note, the frequency to 0.1 Hz and the cents to 0.1.
std::string shown(const std::optional<PitchReading>& r) {
  if (!r) return "no change";
  char text[96];
  std::snprintf(text, sizeof text, "%s %.1f Hz %+.1f ct", std::string(r->note).c_str(), r->frequency,
                r->cents);
  return text;
}

double centsBetween(double measured, double truth) {
  return 1200.0 * std::log2(measured / truth);
}

TEST(NoteTable, NamesAndTwoDecimalFrequencies) {
  const auto& notes = noteTable();
  struct Row {
    std::size_t index;
    const char* name;
    double frequency;
  };
  for (const Row& row :
       {Row{0, "C-1", 8.18}, Row{1, "C#-1", 8.66}, Row{11, "B-1", 15.43}, Row{12, "C0", 16.35},
        Row{40, "E2", 82.41}, Row{69, "A4", 440.0}, Row{70, "A#4", 466.16}, Row{76, "E5", 659.25},
        Row{77, "F5", 698.46}, Row{95, "B6", 1975.53}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(notes[row.index].name, row.name);
    EXPECT_EQ(notes[row.index].frequency, row.frequency);
  }
  for (std::size_t m = 1; m < notes.size(); ++m) EXPECT_LT(notes[m - 1].frequency, notes[m].frequency);
}

TEST(PitchReading, NearestNoteInCentsWithTiesToTheLowerNoteAndClampedDeviation) {
  const double midpoint = std::sqrt(440.0 * 466.16);
  struct Row {
    double frequency;
    std::string shown;  // "no change" when nothing is shown
  };
  for (const Row& row :
       {Row{450.0, "A4 450.0 Hz +38.9 ct"}, Row{430.0, "A4 430.0 Hz -39.8 ct"},
        Row{midpoint * (1 - 1e-9), "A4 452.9 Hz +50.0 ct"},
        Row{midpoint * (1 + 1e-9), "A#4 452.9 Hz -50.0 ct"},
        Row{7.5, "C-1 7.5 Hz -50.0 ct"},       // about -150 cents below the table
        Row{2099.0, "B6 2099.0 Hz +50.0 ct"},  // above the table, clamped
        Row{7.0, "no change"}, Row{2100.0, "no change"}, Row{NAN, "no change"}, Row{INFINITY, "no change"}}) {
    SCOPED_TRACE(row.frequency);
    EXPECT_EQ(shown(detail::readingFor(row.frequency)), row.shown);
  }
}

TEST(PitchAnalysis, A440SineReads440) {
  const auto reading = detail::analyzePitch(sig::pcm16(sig::sine(440.0, kBufferSamples)));
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->note, "A4");
  char frequency[32];
  std::snprintf(frequency, sizeof frequency, "%.1f", reading->frequency);
  EXPECT_STREQ(frequency, "440.0");
  EXPECT_LT(std::fabs(reading->cents), 0.1);
}

TEST(PitchAnalysis, GuitarLikeTonesReadTheirNoteWithinOneCent) {
  for (const Note& note : noteTable()) {
    if (note.frequency < 82.0 || note.frequency > 660.0) continue;
    SCOPED_TRACE(std::string(note.name));
    const auto reading = detail::analyzePitch(sig::pcm16(sig::harmonicTone(note.frequency, kBufferSamples)));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->note, note.name);
    EXPECT_LT(std::fabs(centsBetween(reading->frequency, note.frequency)), 1.0) << reading->frequency;
  }
}

TEST(PitchAnalysis, NothingShownForSilenceQuietSignalsOrBuffersTooShort) {
  EXPECT_FALSE(detail::analyzePitch(std::vector<std::uint8_t>(24576, 0)));
  EXPECT_FALSE(detail::analyzePitch(sig::pcm16(sig::sine(440.0, kBufferSamples, 0.006))));  // RMS 0.0042
  EXPECT_TRUE(detail::analyzePitch(sig::pcm16(sig::sine(440.0, kBufferSamples, 0.008))));   // RMS 0.0057
  EXPECT_FALSE(detail::analyzePitch({}));
  EXPECT_FALSE(detail::analyzePitch(std::vector<std::uint8_t>{0x00, 0x40, 0x00}));
  EXPECT_FALSE(detail::analyzePitch(sig::pcm16(sig::sine(440.0, 40))));  // W = 20: no lag from 22
  // A constant level has no period: every d is 0 and d′ is 0/0.
  EXPECT_FALSE(detail::analyzePitch(sig::pcm16(std::vector<double>(kBufferSamples, 0.25))));
  EXPECT_FALSE(detail::analyzePitchDirect(sig::pcm16(std::vector<double>(kBufferSamples, 0.25))));
}

// The program computes the difference function through FFT correlation; the direct sum is the
// reference. The difference values themselves must agree bit for bit, and so what is shown.
std::vector<std::vector<std::uint8_t>> comparisonSet() {
  std::vector<std::vector<std::uint8_t>> set;
  sig::Noise pick(2024);
  const auto between = [&](double lo, double hi) { return lo + (hi - lo) * (pick.next() + 1.0) / 2.0; };
  for (int i = 0; i < 1000; ++i) {
    // Mostly short buffers keep the direct sums affordable in a sanitizer build; a few have
    // the tuner's full size.
    const std::size_t n = i % 250 == 0 ? kBufferSamples : static_cast<std::size_t>(between(600, 2000));
    const double f = between(std::max(60.0, 2.0 * 44100.0 / (static_cast<double>(n) / 2.0)),
                             1900.0);  // two periods fit in W
    switch (i % 6) {
      case 0: set.push_back(sig::pcm16(sig::sine(f, n, between(0.003, 1.0), between(0, 6)))); break;
      case 1: set.push_back(sig::pcm16(sig::harmonicTone(f, n, between(0.01, 0.99)))); break;
      case 2:
        set.push_back(sig::pcm16(sig::noise(n, between(0.001, 1.0), static_cast<std::uint64_t>(i))));
        break;
      case 3: set.push_back(std::vector<std::uint8_t>(2 * n, 0)); break;
      case 4: set.push_back(sig::pcm16(sig::chirp(f, between(60.0, 1900.0), n, between(0.01, 1.0)))); break;
      default: {  // a tone in noise, clipped now and then
        auto x = sig::harmonicTone(f, n, between(0.2, 1.3));
        const auto hiss = sig::noise(n, between(0.0, 0.3), static_cast<std::uint64_t>(i));
        for (std::size_t k = 0; k < n; ++k) x[k] += hiss[k];
        set.push_back(sig::pcm16(x));
      }
    }
    if (i % 7 == 0) set.back().push_back(0x7F);  // an odd byte count: the last byte is ignored
  }
  return set;
}

TEST(PitchAnalysis, FastAndDirectDifferenceAgreeBitForBitAndShowTheSame) {
  int shownNotes = 0;
  for (const auto& bytes : comparisonSet()) {
    const auto samples = detail::decodeSamples(bytes);
    const std::size_t w = bytes.size() / 4;
    ASSERT_EQ(detail::differenceFast(samples, w), detail::differenceDirect(samples, w))
        << bytes.size() << " bytes";
    const auto fast = detail::analyzePitch(bytes);
    EXPECT_EQ(shown(fast), shown(detail::analyzePitchDirect(bytes)));
    shownNotes += fast ? 1 : 0;
  }
  EXPECT_GT(shownNotes, 500) << "the set must exercise the note path, not only silence";
}

}  // namespace
}  // namespace ostinel::dsp

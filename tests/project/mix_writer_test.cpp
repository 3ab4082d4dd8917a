#include "project/mix_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "dsp/mix_sample.h"
#include "project/project_service.h"
#include "project/project_test_support.h"

namespace ostinel::project {
namespace {

using Samples = std::vector<std::int16_t>;
using Container = AudioFileKind::Container;

struct ReadBack {
  int format = 0;
  std::vector<int> samples;  // interleaved, the value in the top bits
};

ReadBack readBack(const QString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
  if (!file) return {};
  ReadBack out{info.format, std::vector<int>(static_cast<std::size_t>(info.frames * info.channels))};
  sf_readf_int(file, out.samples.data(), info.frames);
  sf_close(file);
  return out;
}

Samples sine(double hz, double peakDb, double seconds) {
  const double amplitude = std::pow(10.0, peakDb / 20.0) * 32767.0;
  Samples out(static_cast<std::size_t>(seconds * 44100));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0)));
  return out;
}

class MixWriterTest : public ::testing::Test {
 protected:
  QString wav(const QString& name, const Samples& samples) {
    return testing::writeFile(dir_.filePath(name), testing::wavFile({}, testing::pcm16(samples)));
  }
  std::optional<MixMeasurement> measure(const std::vector<ProjectTrack>& tracks, bool loudness, double master = 1.0) {
    return QCoro::waitFor(service_->measureMixdown(tracks, master, loudness, std::make_shared<WorkProgress>()));
  }
  std::optional<MixMeasurement> exportTo(const QString& name, const std::vector<ProjectTrack>& tracks,
                                         AudioFileKind kind, double gain = 1.0,
                                         std::shared_ptr<WorkProgress> progress = std::make_shared<WorkProgress>()) {
    return QCoro::waitFor(service_->exportMixdown(tracks, 1.0, gain, kind, dir_.filePath(name), progress));
  }

  QTemporaryDir dir_;
  testing::LogCapture log_;
  testing::ConsoleCapture console_;
  std::unique_ptr<ProjectService> service_ = ProjectService::create();
};

// Eight tracks at full scale for the first half, a little over 1/8 of it after: the sum goes
// over full scale in the first half only, and only there is it counted and clipped.
TEST_F(MixWriterTest, EightFullScaleTracksCountEveryClippedSampleAndClipOnlyThose) {
  constexpr std::size_t kHalf = 3000;
  Samples samples(2 * kHalf, 32767);
  std::fill(samples.begin() + kHalf, samples.end(), 4000);  // 8 x 4000 / 32768 = 0.977
  std::vector<ProjectTrack> tracks;
  for (int i = 0; i < 8; ++i) {
    tracks.push_back({.id = i, .volume = 1.0, .audioFilePath = wav(QStringLiteral("t%1.wav").arg(i), samples)});
  }
  const auto quick = measure(tracks, false);
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->clippedSamples, 2 * kHalf) << "both channels";
  EXPECT_NEAR(quick->peak, 8 * 32767 / 32768.0, 1e-6);

  const auto written = exportTo("mix.wav", tracks, {});
  ASSERT_TRUE(written);
  EXPECT_EQ(written->clippedSamples, 2 * kHalf);
  // What the file holds, clipped at full scale (the sum reached +18 dB), and a little more
  // between the samples at the step down.
  EXPECT_GE(written->truePeakDb, 0.0);
  EXPECT_LT(written->truePeakDb, 3.0);
  const ReadBack file = readBack(dir_.filePath("mix.wav"));
  ASSERT_EQ(file.samples.size(), 4 * kHalf);
  EXPECT_EQ(file.samples.front() >> 16, 32767);
  EXPECT_EQ(file.samples.back() >> 16, dsp::pcm16FromMix(8 * 4000 / 32768.0f));

  // The gain "Lower the master" asks for leaves nothing over.
  const double lowered = gainAgainstClipping(*quick);
  const auto after = measure(tracks, false, lowered);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->clippedSamples, 0);
  EXPECT_GT(after->peak, 0.999);
}

TEST(NormalizeGain, ReachesTheTargetUnlessTheTruePeakCeilingComesFirst) {
  const struct {
    double lufs, truePeakDb, target, gainDb;
  } cases[] = {
      {-20, -10, -14, 6},    // the ceiling is 9 dB away: the target decides
      {-20, -4, -14, 3},     // the ceiling allows 3 dB only
      {-10, -0.5, -14, -4},  // lowering: the ceiling never holds it back
      {-30, -20, -23, 7},
      {-23, 2, -23, -3},     // already at the target but over the ceiling: lowered to it
  };
  for (const auto& c : cases) {
    const double gain = normalizeGain({.loudnessLufs = c.lufs, .truePeakDb = c.truePeakDb}, c.target);
    EXPECT_NEAR(20 * std::log10(gain), c.gainDb, 1e-9) << c.lufs << " LUFS " << c.truePeakDb << " dBTP";
  }
  EXPECT_EQ(normalizeGain({}, -14), 1.0) << "silence stays as it is";
}

// The whole way a normalized export goes: measured, scaled, written, measured again.
TEST_F(MixWriterTest, ANormalizedExportReadsAtItsTargetOrHasItsTruePeakAtTheCeiling) {
  const struct {
    double sineDb;
    std::optional<double> clickDb;  // a one-sample click every 0.1 s: peaks without loudness
    double target;
    bool ceilingBinds;
  } cases[] = {
      {-23, {}, -14, false},  // +9 dB
      {-6, {}, -23, false},   // -17 dB
      {-30, -3.0, -14, true},  // +16 dB would put the clicks 12 dB over full scale
  };
  for (const auto& c : cases) {
    Samples samples = sine(1000, c.sineDb, 10);
    if (c.clickDb) {
      for (std::size_t i = 0; i < samples.size(); i += 4410)
        samples[i] = static_cast<std::int16_t>(std::pow(10.0, *c.clickDb / 20.0) * 32767);
    }
    const std::vector<ProjectTrack> tracks = {{.id = 0, .audioFilePath = wav("signal.wav", samples)}};
    const auto first = measure(tracks, true);
    ASSERT_TRUE(first);
    if (!c.clickDb) EXPECT_NEAR(first->loudnessLufs, c.sineDb, 0.1) << "a sine on both channels reads its peak";
    const double gain = normalizeGain(*first, c.target);
    const auto written = exportTo("normalized.flac", tracks, {Container::flac, 24}, gain);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->clippedSamples, 0);
    if (c.ceilingBinds) {
      EXPECT_NEAR(written->truePeakDb, -1.0, 0.1) << c.sineDb;
      EXPECT_LT(written->loudnessLufs, c.target - 3) << c.sineDb;
    } else {
      EXPECT_NEAR(written->loudnessLufs, c.target, 0.1) << c.sineDb;
      EXPECT_LT(written->truePeakDb, -1.0) << c.sineDb;
    }
  }
}

TEST_F(MixWriterTest, WavAndFlacOf16And24BitsHoldTheMixBitExact) {
  const Samples source = {0, 1, -1, 32767, -32768, 12345, -23456, 7, 100, -100};
  // At 0.7 the mix changes every sample, so no lone file is copied.
  const std::vector<ProjectTrack> tracks = {{.id = 0, .volume = 0.7, .audioFilePath = wav("src.wav", source)}};
  const struct {
    AudioFileKind kind;
    int format;
  } cases[] = {
      {{Container::wav, 16}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {{Container::wav, 24}, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {{Container::flac, 16}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {{Container::flac, 24}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
  };
  for (const auto& c : cases) {
    const QString name = QStringLiteral("out%1.%2").arg(c.kind.bits).arg(c.kind.container == Container::flac ? "flac" : "wav");
    ASSERT_TRUE(exportTo(name, tracks, c.kind)) << name.toStdString();
    const ReadBack file = readBack(dir_.filePath(name));
    EXPECT_EQ(file.format, c.format) << name.toStdString();
    ASSERT_EQ(file.samples.size(), source.size() * 2) << name.toStdString();
    for (std::size_t i = 0; i < source.size(); ++i) {
      // The mix's own arithmetic: the sample, its gain, summed in a float.
      const auto sum = static_cast<float>(0.0 + source[i] / 32768.0 * 1.0 * 0.7);
      const int expected = c.kind.bits == 16 ? dsp::pcm16FromMix(sum) : dsp::pcm24FromMix(sum);
      EXPECT_EQ(file.samples[2 * i] >> (32 - c.kind.bits), expected) << name.toStdString() << " frame " << i;
      EXPECT_EQ(file.samples[2 * i + 1], file.samples[2 * i]);
    }
  }
}

TEST_F(MixWriterTest, ACancelledPassAnswersNothing) {
  const std::vector<ProjectTrack> tracks = {{.id = 0, .volume = 0.5, .audioFilePath = wav("long.wav", sine(440, -6, 5))}};
  const auto cancelled = std::make_shared<WorkProgress>();
  cancelled->cancel();
  EXPECT_FALSE(QCoro::waitFor(service_->measureMixdown(tracks, 1.0, true, cancelled)));
  EXPECT_FALSE(exportTo("cancelled.flac", tracks, {Container::flac, 16}, 1.0, cancelled));
  for (const auto& line : log_.lines()) EXPECT_EQ(line.find("SEVERE"), std::string::npos) << line;
}

}  // namespace
}  // namespace ostinel::project

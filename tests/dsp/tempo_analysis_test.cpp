/*
 * Checks the WAV tempo analyser on synthetic click tracks and hand-built WAV files. Each run
 * captures the console lines the analyser prints along with the BPM it returns. A canonical 120
 * BPM file fixes the exact report for every step. Two case tables then check that unusable files
 * fall back to 120 with a named last line, and that other encodings, the extensible fmt, stereo
 * and unusual chunk layouts still find 120. The remaining tests cover the 20-second read limit,
 * fmt chunks cut off by the end of the file, and the low-correlation path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/number_format.h"
#include "dsp/tempo_analysis_p.h"
#include "dsp/truncated_chunk_error.h"
#include "dsp/wav_format.h"
#include "support/test_support.h"
#include "support/wav_bytes.h"
#include "support/waveforms.h"

namespace ostinel::dsp {
namespace {

namespace sig = testing::waveforms;
using Bytes = std::vector<std::uint8_t>;
using testing::WavBytes;

// A 120 BPM click track's strongest lag is 86 envelope frames (60 × (44100 ÷ 256) ÷ 86 =
// 120.19); the peak's position between frames brings the estimate within a tenth of 120.
constexpr double k120 = 120.0;
// The tolerance all the tempo checks allow around the expected value.
constexpr double kFineBpm = 0.1;

struct Outcome {
  double bpm;
  std::vector<std::string> lines;
};

// Returns the BPM together with every console line printed during that single analysis.
Outcome analyse(const Bytes& file) {
  testing::ConsoleCapture console;
  const double bpm = detail::analyzeWavTempo(file);
  return {bpm, console.lines()};
}

// Mono 16-bit at 44100 Hz behind the canonical header, so data starts at byte 44.
Bytes canonical(const std::vector<double>& mono) {
  const Bytes samples = sig::pcm16(mono);
  const auto header = canonicalWavHeader(static_cast<std::uint32_t>(samples.size()), 44100, 1);
  Bytes file(header.begin(), header.end());
  file.insert(file.end(), samples.begin(), samples.end());
  return file;
}

// Sample encodings other than 16-bit, one value at a time.
Bytes encode(const std::vector<double>& x, int bits, bool floating) {
  WavBytes b;
  for (const double v : x) {
    if (floating) {
      const float f = static_cast<float>(v);
      std::uint32_t raw;
      std::memcpy(&raw, &f, 4);
      b.u32(raw);
    } else if (bits == 8) {
      // 8-bit WAV samples are unsigned with 128 as zero. So 0.0 becomes 128, -1.0 becomes 0, and
      // 1.0 gives 256, which clamps to 255.
      b.u8(static_cast<std::uint8_t>(std::clamp(std::lround(v * 128.0) + 128, 0L, 255L)));
    } else if (bits == 24) {
      // Little-endian three-byte signed samples scaled by 8388607, so 1.0 becomes 0x7FFFFF.
      const auto s = static_cast<std::int32_t>(std::lround(v * 8388607.0));
      b.u8(static_cast<std::uint8_t>(s))
          .u8(static_cast<std::uint8_t>(s >> 8))
          .u8(static_cast<std::uint8_t>(s >> 16));
    } else {
      // 32-bit integer samples scaled by 2147483647, so 1.0 maps to INT32_MAX.
      b.u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 2147483647.0))));
    }
  }
  return b.bytes;
}

// Left and right alternate, one 16-bit frame per index. right must be at least as long as left.
Bytes interleave(const std::vector<double>& left, const std::vector<double>& right) {
  std::vector<double> both;
  for (std::size_t i = 0; i < left.size(); ++i) {
    both.push_back(left[i]);
    both.push_back(right[i]);
  }
  return sig::pcm16(both);
}

// Ten seconds of mono 16-bit audio gives 441000 samples, or 882000 data bytes. With the 44-byte
// header that is the 882044 bytes of the first line.
TEST(TempoAnalysis, ClickTrackAt120ReportsEveryStepAndFindsLag86) {
  const Outcome o = analyse(canonical(sig::clickTrack(120.0, 10.0)));
  EXPECT_NEAR(o.bpm, k120, kFineBpm);
  ASSERT_GE(o.lines.size(), 13u);
  EXPECT_EQ(o.lines[0], "BPM Analysis: File Size: 882044 bytes");
  EXPECT_EQ(o.lines[1], "BPM Analysis: Signature: 'RIFF', Format: 'WAVE'");
  EXPECT_TRUE(o.lines[2].starts_with(
      "BPM Analysis: Header Hex: 52 49 46 46 74 75 0d 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 01 00 "
      "44 ac 00 00 88 58 01 00 02 00 10 00 64 61 74 61 50 75 0d 00 00 00"))
      << o.lines[2];
  // The header line shows 64 bytes, each as two hex digits and a space, without the final space.
  EXPECT_EQ(o.lines[2].size(), std::string("BPM Analysis: Header Hex: ").size() + 64 * 3 - 1);
  EXPECT_EQ(o.lines[3], "BPM Analysis: Found Chunk 'fmt ' at 12, size: 16");
  EXPECT_EQ(o.lines[4], "BPM Analysis: Parsed fmt: Format=1, Chan=1, Rate=44100, Bits=16");
  EXPECT_EQ(o.lines[5], "BPM Analysis: Found Chunk 'data' at 36, size: 882000");
  EXPECT_EQ(o.lines[6], "BPM Analysis: Reading 441000 samples at offset 44...");
  EXPECT_EQ(o.lines[7], "BPM Analysis (Energy Autocorr): Start. Samples: 441000, Rate: 44100");
  EXPECT_EQ(o.lines[8], "BPM Analysis: Envelope generated, frames: 1719");
  EXPECT_TRUE(o.lines[9].starts_with("BPM Analysis: Envelope Stat: Min=")) << o.lines[9];
  EXPECT_TRUE(o.lines[10].starts_with("BPM Analysis: Envelope Variance: ")) << o.lines[10];
  // At 44100 / 256 ≈ 172.3 envelope frames per second, 250 BPM is a lag of about 41 frames and 40
  // BPM about 258.
  EXPECT_TRUE(o.lines[10].ends_with(". Search Range: 41 to 258 frames (40-250 BPM)")) << o.lines[10];
  EXPECT_TRUE(o.lines[11].starts_with("BPM Analysis: Best Raw Lag: 86, Corr: 0.")) << o.lines[11];
  EXPECT_TRUE(o.lines[11].ends_with(". Checking harmonics...")) << o.lines[11];
  // The last line prints the returned BPM through formatReal, so the printed and returned values
  // must agree.
  EXPECT_EQ(o.lines.back(), "BPM Analysis: FINAL Lag: 86 frames, Calc BPM: " + formatReal(o.bpm));
}

struct FileCase {
  const char* name;
  Bytes file;
  std::string lastLine;  // exact; a trailing '*' matches by prefix
  double bpm = 120.0;
};

// Every case here must return 120, and its last console line names where the analysis gave up.
std::vector<FileCase> fallbackCases() {
  const Bytes clicks = sig::pcm16(sig::clickTrack(120.0, 3.0));
  std::vector<FileCase> cases;
  // Shorter than the 44 bytes a canonical header takes.
  cases.push_back({"43 bytes", Bytes(43, 0), "BPM Analysis: File too short (43 bytes)."});
  cases.push_back({"no fmt chunk", WavBytes().riff().data(clicks).bytes,
                   "BPM Analysis: Failed to find valid 'fmt ' chunk. Formats: 0, Chan: 0"});
  // A fmt chunk of 14 bytes is too small for the basic fields, so it is passed over as if absent.
  cases.push_back({"fmt chunk under 16 bytes is skipped",
                   WavBytes().riff().text("fmt ").u32(14).zeros(14).data(clicks).bytes,
                   "BPM Analysis: Failed to find valid 'fmt ' chunk. Formats: 0, Chan: 0"});
  cases.push_back({"0 channels", WavBytes().riff().fmt(1, 0, 44100, 16).data(clicks).bytes,
                   "BPM Analysis: Failed to find valid 'fmt ' chunk. Formats: 1, Chan: 0"});
  // A zero rate fails the fmt check even though format and channel count are valid.
  cases.push_back({"rate 0", WavBytes().riff().fmt(1, 1, 0, 16).data(clicks).bytes,
                   "BPM Analysis: Failed to find valid 'fmt ' chunk. Formats: 1, Chan: 1"});
  cases.push_back({"no data chunk",
                   WavBytes().riff().fmt(1, 1, 44100, 16).text("LIST").u32(4).text("INFO").bytes,
                   "BPM Analysis: 'data' chunk not found."});
  // A data chunk of size 0 counts as missing, and the walk goes on to the end without finding
  // another.
  cases.push_back({"empty data chunk",
                   WavBytes().riff().fmt(1, 1, 44100, 16).data({}).text("LIST").u32(0).bytes,
                   "BPM Analysis: 'data' chunk not found."});
  // A chunk size that would jump past the end ends the walk, so the data chunk after it is never
  // reached.
  cases.push_back(
      {"chunk size pointing far past the end",
       WavBytes().riff().fmt(1, 1, 44100, 16).text("LIST").u32(0xFFFFFFF0u).zeros(64).data(clicks).bytes,
       "BPM Analysis: 'data' chunk not found."});
  // At 4 bits, the bytes per frame come out as 0, and the analysis stops there.
  cases.push_back({"4 bits per sample", WavBytes().riff().fmt(1, 1, 44100, 4).data(clicks).bytes,
                   "BPM Analysis: bytesPerFrame is 0. Aborting."});
  // Too short for one envelope window, so the Start line is the last thing printed.
  cases.push_back({"1000 samples: not one whole window",
                   WavBytes().riff().fmt(1, 1, 44100, 16).data(Bytes(2000, 0x11)).bytes,
                   "BPM Analysis (Energy Autocorr): Start. Samples: 1000, Rate: 44100"});
  cases.push_back({"digital silence", WavBytes().riff().fmt(1, 1, 44100, 16).data(Bytes(88200, 0)).bytes,
                   "BPM Analysis: Audio is silent. Returning 120."});
  // A constant non-zero level is not silent, but its envelope has no variance.
  cases.push_back(
      {"a constant level",
       WavBytes().riff().fmt(1, 1, 44100, 16).data(sig::pcm16(std::vector<double>(88200, 0.3))).bytes,
       "BPM Analysis: Variance too low (Silence)."});
  cases.push_back(
      {"24-bit samples decode as silence",
       WavBytes().riff().fmt(1, 1, 44100, 24).data(encode(sig::clickTrack(120.0, 3.0), 24, false)).bytes,
       "BPM Analysis: Audio is silent. Returning 120."});
  // The trailing star matches any correlation value printed after the opening parenthesis.
  cases.push_back({"steady noise has no beat",
                   WavBytes().riff().fmt(1, 1, 44100, 16).data(sig::pcm16(sig::noise(441000, 0.5, 3))).bytes,
                   "BPM Analysis: Correlation too low (*"});
  return cases;
}

// Each of these files must be decoded and analysed to within a tenth of 120.
std::vector<FileCase> analysedCases() {
  const auto clicks = sig::clickTrack(120.0, 6.0);
  const Bytes pcm = sig::pcm16(clicks);
  std::vector<FileCase> cases;
  cases.push_back(
      {"8-bit", WavBytes().riff().fmt(1, 1, 44100, 8).data(encode(clicks, 8, false)).bytes, "", k120});
  cases.push_back({"32-bit float",
                   WavBytes().riff().fmt(3, 1, 44100, 32).data(encode(clicks, 32, true)).bytes, "", k120});
  cases.push_back({"32-bit integer",
                   WavBytes().riff().fmt(1, 1, 44100, 32).data(encode(clicks, 32, false)).bytes, "", k120});
  cases.push_back({"extensible float",
                   WavBytes().riff().extensibleFmt(3, 1, 44100, 32).data(encode(clicks, 32, true)).bytes, "",
                   k120});
  cases.push_back({"extensible 32-bit integer",
                   WavBytes().riff().extensibleFmt(1, 1, 44100, 32).data(encode(clicks, 32, false)).bytes, "",
                   k120});
  cases.push_back(
      {"extensible 16-bit", WavBytes().riff().extensibleFmt(1, 1, 44100, 16).data(pcm).bytes, "", k120});
  // Only the left channel is analysed. Reading the right one would give 90.
  cases.push_back(
      {"stereo: the left channel alone (the right one runs at 90)",
       WavBytes().riff().fmt(1, 2, 44100, 16).data(interleave(clicks, sig::clickTrack(90.0, 6.0))).bytes, "",
       k120});
  cases.push_back({"data before a LIST chunk",
                   WavBytes().riff().fmt(1, 1, 44100, 16).data(pcm).text("LIST").u32(4).text("INFO").bytes,
                   "", k120});
  // A chunk with an odd size is followed by a pad byte, so 3 bytes of content take 4, and fmt is
  // found after them.
  cases.push_back({"fmt after an odd chunk and its pad byte",
                   WavBytes().riff().text("junk").u32(3).zeros(4).fmt(1, 1, 44100, 16).data(pcm).bytes, "",
                   k120});
  // The declared size is far larger than the file, and the samples present are still read.
  cases.push_back({"a data size running past the end reads what is there",
                   WavBytes().riff().fmt(1, 1, 44100, 16).text("data").u32(0x7FFFFFF0u).raw(pcm).bytes, "",
                   k120});
  return cases;
}

bool matches(const std::string& line, const std::string& want) {
  // A trailing '*' turns the comparison into a prefix match. Any other text must match the whole
  // line.
  return want.ends_with('*') ? line.starts_with(want.substr(0, want.size() - 1)) : line == want;
}

TEST(TempoAnalysis, EachUnusableFileFallsBackTo120WithItsLine) {
  for (const FileCase& c : fallbackCases()) {
    SCOPED_TRACE(c.name);
    const Outcome o = analyse(c.file);
    EXPECT_EQ(o.bpm, 120.0);
    ASSERT_FALSE(o.lines.empty());
    EXPECT_TRUE(matches(o.lines.back(), c.lastLine)) << o.lines.back();
  }
}

TEST(TempoAnalysis, OtherEncodingsLayoutsAndTheExtensibleFormAreAnalysed) {
  for (const FileCase& c : analysedCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(analyse(c.file).bpm, c.bpm, kFineBpm);
  }
  // The extensible form's line names the resolved code.
  const Outcome o = analyse(analysedCases()[3].file);
  // Index 3 is the extensible float case, and its parsed-fmt line shows the resolved format code
  // 3.
  EXPECT_EQ(o.lines[4], "BPM Analysis: Parsed fmt: Format=3, Chan=1, Rate=44100, Bits=32");
}

TEST(TempoAnalysis, OnlyTheFirst20SecondsAreRead) {
  const Outcome o = analyse(canonical(sig::clickTrack(120.0, 48.0)));
  EXPECT_NEAR(o.bpm, k120, kFineBpm);
  // Only the first 20 seconds of the 48-second file are read: 20 × 44100 = 882000 samples.
  EXPECT_EQ(o.lines[6], "BPM Analysis: Reading 882000 samples at offset 44...");
}

// After the 12-byte RIFF header, a 28-byte LIST chunk puts the fmt fields at byte 48, so 54 bytes
// keep only 6 of them. In the second file, a 16-byte LIST chunk puts the fields at 36, so 56 bytes
// keep all 16 basic bytes but not the sub-format.
TEST(TempoAnalysis, AFmtChunkCutOffByTheEndRaisesATypedError) {
  // The basic fields run past the end.
  const Bytes basic = WavBytes().riff().text("LIST").u32(20).zeros(20).fmt(1, 1, 44100, 16).take(54);
  // The basic fields are there, the extensible sub-format is not.
  const Bytes extensible =
      WavBytes().riff().text("LIST").u32(8).zeros(8).extensibleFmt(3, 1, 44100, 32).take(56);
  for (const Bytes& file : {basic, extensible}) {
    // A capture per file keeps the analyser's output off the console even when it throws.
    testing::ConsoleCapture console;
    EXPECT_THROW(detail::analyzeWavTempo(file), TruncatedChunkError);
  }
}

TEST(TempoAnalysis, WhenTheBestCorrelationIsTooLowTheTempoIsPrintedThen120Returned) {
  const Outcome o =
      analyse(WavBytes().riff().fmt(1, 1, 44100, 16).data(sig::pcm16(sig::noise(441000, 0.5, 3))).bytes);
  ASSERT_GE(o.lines.size(), 2u);
  // The final lag line is still printed; only the line after it reports the low correlation before
  // 120 is returned.
  EXPECT_TRUE(o.lines[o.lines.size() - 2].starts_with("BPM Analysis: FINAL Lag: "))
      << o.lines[o.lines.size() - 2];
  EXPECT_EQ(o.bpm, 120.0);
}

}  // namespace
}  // namespace ostinel::dsp

/*
 * Checks latency analysis of WAV recordings. The loudest frame after the first 50 ms is taken as
 * the peak, and its time in milliseconds as the latency. A peak must clear a floor near 0.0001.
 * The tests also cover the per-frame level curve, the console lines of each run, and inputs that
 * give no result without throwing. Two helpers build WAV bytes in memory from canonicalWavHeader,
 * placing single samples at chosen frames.
 */
#include "dsp/latency_analysis.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <fstream>

#include "dsp/wav_format.h"
#include "support/test_support.h"

namespace ostinel::dsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 16-bit recording with given per-frame, per-channel values.
Bytes pcm16(int channels, int frames, const std::vector<std::tuple<int, int, std::int16_t>>& hits) {
  // The data size is frames × channels × 2 bytes. Samples start at byte 44, right after the
  // canonical header.
  const auto header = canonicalWavHeader(static_cast<std::uint32_t>(frames * channels * 2), 44100,
                                         static_cast<std::uint16_t>(channels));
  Bytes file(header.begin(), header.end());
  file.resize(file.size() + static_cast<std::size_t>(frames * channels * 2));
  for (auto [frame, channel, value] : hits) {
    // Frame f, channel c sits at 44 + (f × channels + c) × 2, written little-endian with the low
    // byte first.
    const std::size_t at = 44 + static_cast<std::size_t>((frame * channels + channel) * 2);
    file[at] = static_cast<std::uint8_t>(value);
    file[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
  }
  return file;
}

// A mono recording in any depth and format code: canonical header with its fields patched.
Bytes pcm(int bits, int format, int frames, int hitFrame, const void* hitSample) {
  const int bytes = bits / 8;
  auto header = canonicalWavHeader(static_cast<std::uint32_t>(frames * bytes), 44100, 1);
  // Patches a mono header's format code (byte 20), block align (byte 32) and bit depth (byte 34).
  header[20] = static_cast<std::uint8_t>(format);
  header[32] = static_cast<std::uint8_t>(bytes);
  header[34] = static_cast<std::uint8_t>(bits);
  Bytes file(header.begin(), header.end());
  file.resize(file.size() + static_cast<std::size_t>(frames * bytes));
  // Copies one sample's bytes at hitFrame, and every other sample stays zero.
  std::memcpy(&file[44 + static_cast<std::size_t>(hitFrame * bytes)], hitSample, static_cast<std::size_t>(bytes));
  return file;
}

TEST(LatencyAnalysis, FindsTheLoudestFrameAfterTheFirst50Ms) {
  struct Case {
    const char* name;
    Bytes file;
    int latencyMs;
    int peakIndex;
  };
  // These floats sit just either side of the 0.0001 floor: justBelow must be rejected and
  // justAbove accepted.
  const float justBelow = 9.9999997e-05f, justAbove = 1.0000001e-04f, half = 0.5f;
  // 2^29 is a quarter of 2^31, so as a 32-bit integer sample it reads as 0.25.
  const std::int32_t quarter = 1 << 29;
  // The largest positive 24-bit sample, little-endian, which the analysis still reads as silence.
  const std::uint8_t loud24[3] = {0xFF, 0xFF, 0x7F};
  // latencyMs is the peak frame converted to milliseconds at 44100 Hz and rounded. For example,
  // 4410 is 100, 3000 is 68.03 → 68, 2500 is 56.7 → 57, and 2300 is 52.2 → 52. The 50 ms limit is
  // frame 2205.
  const Case cases[] = {
      {"a louder click inside the first 50 ms is ignored",
       pcm16(1, 8820, {{100, 0, 32000}, {4410, 0, 1000}}), 100, 4410},
      {"equal levels: the earlier frame wins", pcm16(1, 8820, {{3000, 0, -2000}, {5000, 0, 2000}}), 68, 3000},
      {"a click on the right channel only", pcm16(2, 8820, {{2500, 1, 12000}}), 57, 2500},
      {"frame 22050 is 500 ms", pcm16(1, 44100, {{22050, 0, 9000}}), 500, 22050},
      {"the first frame at exactly 50 ms counts", pcm16(1, 4000, {{2205, 0, 10}}), 50, 2205},
      {"silence", pcm16(1, 4410, {}), -1, -1},
      {"too short to reach 50 ms", pcm16(1, 2000, {{1000, 0, 30000}}), -1, -1},
      {"a peak just below 0.0001 is rejected", pcm(32, 3, 4410, 3000, &justBelow), -1, -1},
      {"a peak just above 0.0001 is accepted", pcm(32, 3, 4410, 3000, &justAbove), 68, 3000},
      {"32-bit float", pcm(32, 3, 4410, 2300, &half), 52, 2300},
      {"32-bit integer", pcm(32, 1, 4410, 2300, &quarter), 52, 2300},
      {"24-bit reads as silence", pcm(24, 1, 4410, 3000, loud24), -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ConsoleCapture console;
    const auto result = analyzeLatencyOfBytes(c.file);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->latencyMs, c.latencyMs);
    EXPECT_EQ(result->peakIndex, c.peakIndex);
    const int bytesPerFrame = c.file[32];
    // The level curve holds one value per frame: the data bytes divided by the block align read
    // from byte 32.
    EXPECT_EQ(result->samples.size(), (c.file.size() - 44) / static_cast<std::size_t>(bytesPerFrame));
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 3u);  // header, search, outcome
    EXPECT_TRUE(lines[1].starts_with("Analyzer: Searching for absolute peak over ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" frames (Ignoring first 50 ms)")) << lines[1];
    // The third line names a frame only when a peak was found.
    EXPECT_EQ(lines[2].starts_with("Analyzer: Absolute peak found at frame "), c.peakIndex >= 0) << lines[2];
  }
}

TEST(LatencyAnalysis, ConsoleLinesAndLevelCurve) {
  testing::ConsoleCapture console;
  // Channel 0 holds -16384 (0.5) at frame 22050, and channel 1 holds 8192 (0.25) at frame 10. The
  // curve keeps each frame's absolute level whichever channel carries it. Frame 10 lies inside the
  // ignored first 50 ms, so the peak is frame 22050.
  const auto found = analyzeLatencyOfBytes(pcm16(2, 44100, {{22050, 0, -16384}, {10, 1, 8192}}));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->samples[10], 0.25);
  EXPECT_EQ(found->samples[22050], 0.5);
  EXPECT_EQ(found->samples[11], 0.0);
  auto silent = analyzeLatencyOfBytes(pcm16(1, 4410, {}));
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->samples, std::vector<double>(4410, 0.0));
  // Each run prints the parsed header and the search span. It then prints either the peak's frame,
  // time and level, or the weak-signal failure with its maximum.
  EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                 "Mixer: Parsed Header: Format=1, Channels=2, Rate=44100, Bits=16",
                                 "Analyzer: Searching for absolute peak over 44100 frames (Ignoring first 50 ms)",
                                 "Analyzer: Absolute peak found at frame 22050 (500.0 ms). Value: 0.5",
                                 "Mixer: Parsed Header: Format=1, Channels=1, Rate=44100, Bits=16",
                                 "Analyzer: Searching for absolute peak over 4410 frames (Ignoring first 50 ms)",
                                 "Analyzer: Calibration failed, signal too weak. Max amplitude: 0.0",
                             }));
}

TEST(LatencyAnalysis, UnusableInputsGiveNoneAndNeverThrow) {
  QTemporaryDir dir;
  testing::ConsoleCapture console;
  EXPECT_FALSE(analyzeLatency((dir.path() + "/missing.wav").toStdString()));
  EXPECT_TRUE(console.lines().empty()) << "a missing file is silent";

  const std::string notWav = (dir.path() + "/notes.txt").toStdString();
  std::ofstream(notWav) << "these are not samples";
  EXPECT_FALSE(analyzeLatency(notWav));
  // Text with no RIFF tag fails at the header check, which prints under the Mixer prefix.
  EXPECT_EQ(console.lines().back(), "Mixer: Invalid RIFF header");

  Bytes truncated = pcm16(1, 100, {});
  // Dropping the last 10 bytes leaves less data than the header declares. The error is printed,
  // not thrown.
  truncated.resize(truncated.size() - 10);
  EXPECT_FALSE(analyzeLatencyOfBytes(truncated));
  EXPECT_TRUE(console.lines().back().starts_with("Analyzer: Error: ")) << console.lines().back();

  Bytes zeroChannels = pcm16(1, 100, {});
  // Byte 22 is the channel count. Zero channels must also end in an Analyzer error line rather
  // than an exception.
  zeroChannels[22] = 0;
  EXPECT_FALSE(analyzeLatencyOfBytes(zeroChannels));
  EXPECT_TRUE(console.lines().back().starts_with("Analyzer: Error: ")) << console.lines().back();
}

}  // namespace
}  // namespace ostinel::dsp

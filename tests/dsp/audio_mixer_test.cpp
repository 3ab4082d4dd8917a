/*
 * Exercises AudioMixer::mix and MixPlan on small WAV and FLAC files written into a temporary
 * folder for each test. The cases cover mute, volume, pan, clipping, channel layouts, bit depths,
 * latency correction, damaged or missing files, and the console lines these leave. MixerTest
 * supplies the folder and a console capture. A table of MixCase rows builds its tracks through the
 * fixture, then compares the left and right samples and the rate. The last test checks that
 * blockwise, single-call and parallel rendering of one MixPlan agree sample for sample.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "dsp/audio_file_error.h"
#include "dsp/audio_fixtures.h"
#include "dsp/audio_mixer.h"
#include "dsp/mix_plan.h"
#include "support/test_support.h"

namespace ostinel::dsp {
namespace {

using testing::Bytes;
using testing::WavFormat;

// Each test gets its own temporary folder, removed along with the fixture, and captures the
// console so mixer messages can be checked.
class MixerTest : public ::testing::Test {
 protected:
  // Returns the written path, or an empty string when the file could not be opened for writing.
  std::string file(const QString& name, const Bytes& bytes) {
    return testing::writeFile(dir_.filePath(name), bytes).toStdString();
  }
  std::string wav(const QString& name, WavFormat format, const Bytes& data) {
    return file(name, testing::wavFile(format, data));
  }
  QTemporaryDir dir_;
  testing::ConsoleCapture console_;
};

using Samples = std::vector<std::int16_t>;

// One row of the mix table. sampleRate defaults to 44100, which the mixer reports even when it has
// nothing to mix.
struct MixCase {
  const char* name;
  // Builds the track list in the test's folder.
  std::function<std::vector<TrackData>(MixerTest&)> tracks;
  Samples left;
  Samples right;
  int sampleRate = 44100;
};

// Makes the protected wav helper public, so the case lambdas, which receive a MixerTest&, can call
// it after a static_cast.
class MixCases : public MixerTest {
 public:
  using MixerTest::wav;
};

TEST_F(MixCases, EdgeCasesOfTheMix) {
  const std::vector<MixCase> cases = {
      {"empty list", [](MixerTest&) { return std::vector<TrackData>{}; }, {}, {}},
      {"muted, silent or missing tracks only",
       [](MixerTest& t) {
         const auto path = static_cast<MixCases&>(t).wav("a.wav", {}, testing::pcm16({1000}));
         // Every track is dropped: one is muted, one has zero volume, one has negative volume, and
         // one path does not exist. The result is an empty mix.
         return std::vector<TrackData>{{.audioFilePath = path, .isMuted = true},
                                       {.audioFilePath = path, .volume = 0.0},
                                       {.audioFilePath = path, .volume = -1.0},
                                       {.audioFilePath = "/nowhere/missing.wav"}};
       },
       {},
       {}},
      {"mono feeds both sides; -32768 comes out as -32767",
       [](MixerTest& t) {
         // -32768 comes out as -32767, so the output never holds -32768. A mono file feeds both
         // sides at full level.
         return std::vector<TrackData>{{.audioFilePath = static_cast<MixCases&>(t).wav(
                                            "m.wav", {}, testing::pcm16({-32768, 16384, 0, 1}))}};
       },
       {-32767, 16384, 0, 1},
       {-32767, 16384, 0, 1}},
      {"pan +1 silences the left, pan -0.5 halves the right",
       [](MixerTest& t) {
         const auto a = static_cast<MixCases&>(t).wav("a.wav", {}, testing::pcm16({16384, 16384}));
         const auto b = static_cast<MixCases&>(t).wav("b.wav", {}, testing::pcm16({8192}));
         // In frame 0, the left side gets only b's 8192, while the right side gets a's 16384 plus
         // about half of b. Frame 1 comes from a alone, giving 0 on the left and 16384 on the
         // right.
         return std::vector<TrackData>{{.audioFilePath = a, .pan = 1.0}, {.audioFilePath = b, .pan = -0.5}};
       },
       {8192, 0},
       {20479, 16384}},
      {"two full-scale tracks in phase clip",
       [](MixerTest& t) {
         const auto a = static_cast<MixCases&>(t).wav("a.wav", {}, testing::pcm16({32767, -32768}));
         // The same full-scale file twice sums to double scale, which clips to 32767 and -32767.
         return std::vector<TrackData>{{.audioFilePath = a}, {.audioFilePath = a}};
       },
       {32767, -32767},
       {32767, -32767}},
      {"a 24-bit track is decoded, not silent",
       [](MixerTest& t) {
         auto& m = static_cast<MixCases&>(t);
         const auto a = m.wav("a.wav", {}, testing::pcm16({-5000}));
         const auto b = m.wav("b.wav", {.bits = 24}, Bytes{0, 0, 0x40, 0, 0, 0xC0, 0, 0, 0});  // 0.5, -0.5, 0
         // In frame 0, b's 0.5 comes out as 16384, and a's -5000 brings the sum to 11384. Frames 1
         // and 2 come from b alone, because a has a single frame.
         return std::vector<TrackData>{{.audioFilePath = a}, {.audioFilePath = b}};
       },
       {11384, -16384, 0},
       {11384, -16384, 0}},
      {"a silent right channel stays silent when panned left; float stereo read as is",
       [](MixerTest& t) {
         // Format 3 is IEEE float. The left samples 0.5 and -0.25 come out as 16384 and -8192, and
         // the right channel's zeros stay zero under pan -0.7.
         const auto a = static_cast<MixCases&>(t).wav("a.wav", {.format = 3, .channels = 2, .bits = 32},
                                                      testing::float32({0.5f, 0.0f, -0.25f, 0.0f}));
         return std::vector<TrackData>{{.audioFilePath = a, .pan = -0.7}};
       },
       {16384, -8192},
       {0, 0}},
      {"volume scales; a track of more than two channels feeds both sides from its first",
       [](MixerTest& t) {
         // Three channels and two frames: only the first channel (20000, then 0) is used, and
         // volume 0.5 halves it to 10000 on both sides.
         const auto a =
             static_cast<MixCases&>(t).wav("a.wav", {.channels = 3}, testing::pcm16({20000, 7, 9, 0, 0, 0}));
         return std::vector<TrackData>{{.audioFilePath = a, .volume = 0.5}};
       },
       {10000, 0},
       {10000, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mix = AudioMixer::mix(c.tracks(*this));
    EXPECT_EQ(mix.left, c.left);
    EXPECT_EQ(mix.right, c.right);
    EXPECT_EQ(mix.sampleRate, c.sampleRate);
  }
}

// Three of the four tracks are unusable, and each problem leaves its own line. The mixing summary
// counts only the good file, with its 3 frames.
TEST_F(MixerTest, ConsoleLinesAndSkippedTracks) {
  const auto good = wav("good.wav", {}, testing::pcm16({1, 2, 3}));
  const auto adpcm = wav("adpcm.wav", {.format = 2}, testing::pcm16({1, 2}));
  // Thirteen bytes with no RIFF tag give two lines: the header complaint, and the parse failure
  // naming the file.
  const auto junk = file("junk.wav", Bytes{'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0});
  AudioMixer::mix({{.audioFilePath = "/nowhere/x.wav"},
                   {.audioFilePath = adpcm},
                   {.audioFilePath = junk},
                   {.audioFilePath = good}});
  const auto lines = console_.lines();
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("Mixer: File not found: /nowhere/x.wav"));
  EXPECT_TRUE(has("Mixer: Unsupported format 2 for " + adpcm));
  EXPECT_TRUE(has("Mixer: Invalid RIFF header"));
  EXPECT_TRUE(has("Mixer: Failed to parse WAV header for " + junk));
  EXPECT_TRUE(has("Mixer: Mixing 1 tracks. Max Frames: 3."));
}

TEST_F(MixerTest, LatencyCorrectionDropsTheStartOfTheTrack) {
  Samples ramp(44100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i % 30000);
  const auto path = wav("take.wav", {}, testing::pcm16(ramp));
  const auto plain = AudioMixer::mix({{.audioFilePath = path}});
  ASSERT_EQ(plain.left.size(), 44100u);
  // A negative correction gives the same mix as no correction at all.
  EXPECT_EQ(AudioMixer::mix({{.audioFilePath = path, .latencyCorrection = -5}}), plain);
  // A correction of 100 removes 4410 frames, a tenth of a second at 44100 Hz. That leaves 44100 −
  // 4410 = 39690 frames, equal to the plain mix from frame 4410 on.
  const auto mix = AudioMixer::mix({{.audioFilePath = path, .latencyCorrection = 100}});
  ASSERT_EQ(mix.left.size(), 39690u);
  EXPECT_TRUE(std::equal(mix.left.begin(), mix.left.end(), plain.left.begin() + 4410));
  // With the ramp, frame 0 of the corrected mix holds 4410 where the plain mix holds 0, so this
  // shows the start really moved.
  EXPECT_NE(mix.left[0], plain.left[0]);
}

TEST_F(MixerTest, DamagedFilesEndTheMix) {
  // This data chunk declares 400 bytes but holds only 4. Like the 4-bit file below, it throws
  // AudioFileError instead of being skipped.
  const auto truncated = file("short.wav", testing::wavFile({}, testing::pcm16({1, 2}), 400));
  EXPECT_THROW(AudioMixer::mix({{.audioFilePath = truncated}}), AudioFileError);
  // With 4 bits, the header's block align and byte rate come out as 0, because channels × 4 / 8 is
  // 0 in integer arithmetic.
  const auto zeroBits = wav("zero.wav", {.bits = 4}, testing::pcm16({1, 2}));
  EXPECT_THROW(AudioMixer::mix({{.audioFilePath = zeroBits}}), AudioFileError);
}

TEST_F(MixerTest, AFileCutShortByAnotherProgramDuringTheMixEndsItWithAnError) {
  // Read in blocks, a file truncated after it was opened gives a short read (a memory map
  // would have faulted the whole process).
  const auto path = wav("long.wav", {.channels = 2}, testing::pcm16(Samples(2 * 200000, 1234)));
  const MixPlan plan = MixPlan::load({{.audioFilePath = path}});
  ASSERT_EQ(plan.frameCount(), 200000);
  // Cuts the file to the 44-byte header plus 100000 stereo 16-bit frames of 4 bytes each, half of
  // what the plan expects.
  ASSERT_EQ(::truncate(path.c_str(), 44 + 4 * 100000), 0);
  Samples interleaved(2 * 200000);
  try {
    // Left and right start one sample apart and step by 2, so the output is interleaved stereo.
    plan.renderAll(interleaved.data(), interleaved.data() + 1, 2, 2);
    ADD_FAILURE() << "the mix went on";
  } catch (const AudioFileError& e) {
    EXPECT_EQ(std::string(e.what()), "the file '" + path + "' was cut short while it was being read");
  }
}

TEST_F(MixerTest, CompressedFilesAreDecodedLikeThePlaybackDoes) {
  // A lossless FLAC of the same samples mixes exactly like the WAV.
  const Samples samples = testing::sine(5000, 440, 44100);
  const auto reference = wav("take.wav", {}, testing::pcm16(samples));
  const std::string flac = dir_.filePath("take.flac").toStdString();
  // The FLAC is written with libsndfile as 16-bit mono, with the same samples and rate as the WAV.
  SF_INFO info{.frames = 0, .samplerate = 44100, .channels = 1, .format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16};
  SNDFILE* out = sf_open(flac.c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr);
  sf_writef_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(out);

  const auto fromWav = AudioMixer::mix({{.audioFilePath = reference, .pan = 0.3}});
  const auto fromFlac = AudioMixer::mix({{.audioFilePath = flac, .pan = 0.3}});
  // Lossless decoding under the same pan must give identical samples, and the frame count must
  // match the source.
  EXPECT_EQ(fromFlac, fromWav);
  EXPECT_EQ(fromFlac.left.size(), samples.size());
}

TEST_F(MixerTest, BlockwiseAndParallelRenderingGiveTheSameMix) {
  // The lengths sit a little past multiples of 65536, which leaves partial final blocks. b is
  // stereo, so a, at 196731 frames, is the longer track and sets the plan's length.
  Samples a(3 * 65536 + 123);
  Samples b(2 * 65536 + 7);
  // Fixed arithmetic patterns cover most of the 16-bit range, so any misplaced or repeated block
  // changes the result.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::int16_t>((i * 7919) % 40000 - 20000);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::int16_t>((i * 104729) % 50000 - 25000);
  const std::vector<TrackData> tracks{
      {.audioFilePath = wav("a.wav", {}, testing::pcm16(a)), .volume = 0.8, .pan = -0.2},
      {.audioFilePath = wav("b.wav", {.channels = 2}, testing::pcm16(b)),
       .pan = 0.6,
       .latencyCorrection = 7}};
  // The reference: one block at a time on one thread.
  const MixPlan plan = MixPlan::load(tracks);
  const auto frames = static_cast<std::size_t>(plan.frameCount());
  ASSERT_EQ(frames, a.size());
  Samples left(frames), right(frames);
  // Renders 1000 frames per step into contiguous buffers, with the last step clipped at the end.
  // This gives the single-threaded reference.
  for (std::size_t begin = 0; begin < frames; begin += 1000) {
    const std::size_t end = std::min(frames, begin + 1000);
    plan.render(static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end), left.data() + begin,
                right.data() + begin, 1);
  }
  Samples interleaved(2 * frames);
  // renderAll fills one interleaved buffer. Both it and AudioMixer::mix must equal the blockwise
  // reference exactly.
  plan.renderAll(interleaved.data(), interleaved.data() + 1, 2, 3);
  const auto mix = AudioMixer::mix(tracks);
  EXPECT_EQ(mix.left, left);
  EXPECT_EQ(mix.right, right);
  for (std::size_t i = 0; i < frames; ++i) {
    ASSERT_EQ(interleaved[2 * i], left[i]) << i;
    ASSERT_EQ(interleaved[2 * i + 1], right[i]) << i;
  }
}

}  // namespace
}  // namespace ostinel::dsp

/*
 * Runs the project service's mixdown exports from start to finish. Tracks are written as 16-bit
 * WAV files into a temporary folder and exported to WAV bytes, MP3 bytes or a single-file MP3. The
 * result is saved back to disk and decoded with libsndfile, then checked by header fields, sample
 * values and log lines. The fixture gives each test its own ProjectService, folder and log
 * capture. The last test feeds the MP3 encoder one signal whole and again in blocks, and expects
 * identical bytes.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <span>

#include "dsp/little_endian.h"
#include "project/mp3_encoder.h"
#include "project/project_service.h"
#include "project/project_test_support.h"

namespace ostinel::project {
namespace {

using Samples = std::vector<std::int16_t>;

// Samples stay interleaved as libsndfile returns them, so the frame count is samples.size() /
// channels.
struct Decoded {
  int channels = 0;
  int rate = 0;
  std::vector<short> samples;
};

// Decodes an MP3 (or any file) the way a player would.
Decoded decode(const QString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
  // An unreadable file gives zero channels and no samples, which the callers' size and channel
  // checks then reject.
  if (!file) return {};
  Decoded out{info.channels, info.samplerate, {}};
  std::vector<short> chunk(4096 * static_cast<std::size_t>(info.channels));
  // Reads 4096 frames per call until libsndfile returns 0, and keeps only n × channels values, so
  // a short last block adds no stale samples from the block before it.
  for (sf_count_t n; (n = sf_readf_short(file, chunk.data(), 4096)) > 0;) {
    out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
  }
  sf_close(file);
  return out;
}

// Helpers write their inputs into dir_ and return the paths, so tracks and exported files for one
// test all live in one temporary folder.
class ExportTest : public ::testing::Test {
 protected:
  QString wav(const QString& name, const Samples& samples, testing::WavFormat format = {}) {
    return testing::writeFile(dir_.filePath(name), testing::wavFile(format, testing::pcm16(samples)));
  }
  // Exported bytes are written to disk so decode can open them by path; reusing a name overwrites
  // the earlier file.
  QString save(const QString& name, const QByteArray& bytes) {
    return testing::writeFile(dir_.filePath(name), Bytes(bytes.begin(), bytes.end()));
  }
  using Bytes = testing::Bytes;

  QTemporaryDir dir_;
  testing::LogCapture log_;
  testing::ConsoleCapture console_;
  std::unique_ptr<ProjectService> service_ = ProjectService::create();
};

// One second at 44100 Hz in stereo at 16 bits is 44100 × 2 × 2 = 176400 data bytes after the
// 44-byte header; the third track has no file and adds nothing.
TEST_F(ExportTest, TwoTracksOfOneSecondMakeAStereoWavOf44Plus176400Bytes) {
  const std::vector<ProjectTrack> tracks = {{.id = 0, .audioFilePath = wav("a.wav", Samples(44100, 1000))},
                                            {.id = 1, .audioFilePath = wav("b.wav", Samples(44100, -300))},
                                            {.id = 2}};
  const auto bytes = QCoro::waitFor(service_->exportMixdownToWavBytes(tracks, 1.0));
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 44 + 176400);
  // These are the standard WAV header offsets: 22 is the channel count, 24 the sample rate, 28 the
  // byte rate and 40 the data chunk size.
  const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(bytes->data()), 44);
  EXPECT_EQ(dsp::le::u16(b, 22), 2);
  EXPECT_EQ(dsp::le::u32(b, 24), 44100u);
  EXPECT_EQ(dsp::le::u32(b, 28), 176400u);
  EXPECT_EQ(dsp::le::u32(b, 40), 176400u);
  EXPECT_EQ(log_.lines().front(), "INFO Starting Mixdown Export (WAV)...");
  const auto mixed = decode(save("mix.wav", *bytes));
  // 1000 + (-300) = 700 on both sides: at the centre each mono track reaches both channels at full
  // level.
  EXPECT_EQ(mixed.samples[0], 700);
  EXPECT_EQ(mixed.samples[1], 700);
}

TEST_F(ExportTest, TheExportFollowsSoloMuteTheFadersAndTheMaster) {
  // Levels chosen so that each subset of the tracks sums to a different value.
  const std::vector<ProjectTrack> tracks = {
      {.id = 0, .audioFilePath = wav("a.wav", Samples(10, 1024))},
      {.id = 1, .volume = 0.5, .audioFilePath = wav("b.wav", Samples(10, 4096))},
      {.id = 2, .isMuted = true, .audioFilePath = wav("c.wav", Samples(10, 8192))},
      {.id = 3}};
  struct Case {
    const char* name;
    std::vector<int> soloed;
    double master;
    int firstSample;
  };
  // Traced: track 0 gives 1024 and track 1 gives 4096 × 0.5 = 2048; muted track 2 is left out, so
  // the sum is 3072. Master 0.5 gives 1536. Soloing track 2 gives 8192 even though it is muted.
  // Soloing 0 and 1 gives 3072 again.
  const Case cases[] = {
      {"the unmuted tracks at their faders", {}, 1.0, 3072},
      {"master at 0.5 halves the mix", {}, 0.5, 1536},
      {"a soloed track sounds alone, muted or not", {2}, 1.0, 8192},
      {"two soloed tracks", {0, 1}, 1.0, 3072},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the unsoloed tracks, so no solo flag carries over from the case
    // before.
    std::vector<ProjectTrack> state = tracks;
    // Indexing by id works because each track's id equals its position in the list.
    for (const int id : c.soloed) state[static_cast<std::size_t>(id)].isSoloed = true;
    const auto bytes = QCoro::waitFor(service_->exportMixdownToWavBytes(state, c.master));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(decode(save("mix.wav", *bytes)).samples[0], c.firstSample);
  }

  // Only a muted track and a track with no file remain, so nothing can sound and both exports
  // fail.
  const std::vector<ProjectTrack> onlyMuted = {tracks[2], {.id = 3, .audioFilePath = std::nullopt}};
  EXPECT_FALSE(QCoro::waitFor(service_->exportMixdownToWavBytes(onlyMuted, 1.0)));
  EXPECT_FALSE(QCoro::waitFor(service_->exportMixdownToBytes(onlyMuted, 1.0)));
  // The memory export's start line is still the last log line, so its failure adds no further
  // line.
  EXPECT_EQ(log_.lines().back(), "INFO Starting Mixdown Export (Memory)...");
}

TEST_F(ExportTest, DamagedFilesFailTheExportWithTheirPrefix) {
  // A WAV whose data chunk declares 999 bytes while only 2 follow.
  const QString broken = testing::writeFile(dir_.filePath("broken.wav"), testing::wavFile({}, {1, 2}, 999));
  const std::vector<ProjectTrack> tracks = {{.audioFilePath = broken}};
  const std::string why = "the file is cut short: its data chunk declares 999 bytes, 2 follow";
  EXPECT_FALSE(QCoro::waitFor(service_->exportMixdownToWavBytes(tracks, 1.0)));
  // Every entry point reports the same reason, each behind its own prefix.
  EXPECT_TRUE(log_.lines().back().starts_with("SEVERE WAV Export failed: " + why)) << log_.lines().back();
  EXPECT_FALSE(QCoro::waitFor(service_->exportMixdownToBytes(tracks, 1.0)));
  EXPECT_TRUE(log_.lines().back().starts_with("SEVERE Export failed: " + why)) << log_.lines().back();
  EXPECT_FALSE(QCoro::waitFor(service_->encodeFileToMp3(broken)));
  EXPECT_TRUE(log_.lines().back().starts_with("SEVERE Single file MP3 encode failed: " + why))
      << log_.lines().back();
  EXPECT_FALSE(QCoro::waitFor(service_->encodeFileToMp3(dir_.filePath("missing.wav"))));
}

TEST_F(ExportTest, AMonoFileEncodesToAGaplessMp3WithTwoIdenticalChannels) {
  const QString path = wav("mono.wav", testing::sine(44100, 440, 44100));
  const auto mp3 = QCoro::waitFor(service_->encodeFileToMp3(path));
  ASSERT_TRUE(mp3);
  EXPECT_EQ(log_.lines().back(), "INFO Encoding single file to MP3: " + path.toStdString());
  const auto decoded = decode(save("mono.mp3", *mp3));
  ASSERT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.rate, 44100);
  // The tag frame tells the decoder the encoder's delay and padding: no added silence.
  EXPECT_EQ(decoded.samples.size(), 2u * 44100u);
  // Left and right are equal in every frame, so the mono source reaches both channels unchanged.
  for (std::size_t i = 0; i + 1 < decoded.samples.size(); i += 2) {
    ASSERT_EQ(decoded.samples[i], decoded.samples[i + 1]) << i;
  }
}

TEST_F(ExportTest, AMixOfAFileAt22050HzIsResampledTo44100Hz) {
  const std::vector<ProjectTrack> tracks = {
      {.pan = -1.0, .audioFilePath = wav("low.wav", testing::sine(22050, 220, 22050), {.rate = 22050})}};
  const auto mp3 = QCoro::waitFor(service_->exportMixdownToBytes(tracks, 1.0));
  ASSERT_TRUE(mp3);
  const auto decoded = decode(save("low.mp3", *mp3));
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.rate, 44100);
  // A tolerance of 4 samples is 2 stereo frames around the 44100 frames one second takes at the
  // output rate.
  EXPECT_NEAR(static_cast<double>(decoded.samples.size()), 2.0 * 44100, 4.0) << "one second, as it plays";
}

TEST_F(ExportTest, ALoneTrackIsCopiedOnlyWhenTheMixWouldChangeNothing) {
  const QString path = wav("take.wav", testing::sine(3000, 440, 44100));
  // A copied export must equal these bytes exactly.
  const QByteArray original = testing::readAll(path);
  const auto mp3 = QCoro::waitFor(service_->encodeFileToMp3(path));
  ASSERT_TRUE(mp3);
  // An MP3 of the same take, used as the source for the compressed-file case.
  const QString compressed = save("take.mp3", *mp3);
  struct Case {
    const char* name;
    ProjectTrack track;
    double master;
    bool copied;
  };
  const Case cases[] = {
      {"unity gain, centred, no correction", {.audioFilePath = path}, 1.0, true},
      {"a fader below unity", {.volume = 0.5, .audioFilePath = path}, 1.0, false},
      {"the master below unity", {.audioFilePath = path}, 0.8, false},
      {"panned", {.pan = 0.3, .audioFilePath = path}, 1.0, false},
      {"a latency correction", {.audioFilePath = path, .latencyCorrection = 10}, 1.0, false},
      {"a compressed file", {.audioFilePath = compressed}, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = QCoro::waitFor(service_->exportMixdownToWavBytes({c.track}, c.master));
    ASSERT_TRUE(bytes);
    // Only the unity, centred, uncorrected WAV case expects the original bytes back; every other
    // case expects a real mix.
    EXPECT_EQ(*bytes == original, c.copied);
    // A copy is the source WAV itself; a mix must still decode as stereo at 44100 Hz.
    if (c.copied) continue;
    const auto decoded = decode(save("mixed.wav", *bytes));
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_EQ(decoded.rate, 44100);
  }
}

}  // namespace
}  // namespace ostinel::project

namespace ostinel::project {
namespace {

// 200000 frames in blocks of 65536 make three full blocks and one of 3392, and the finished stream
// must match the single-call encoding byte for byte.
TEST(Mp3Encoder, TheOutputDoesNotDependOnHowTheInputIsSplit) {
  // The export encodes block by block while the mix is still being rendered.
  const auto left = testing::sine(200000, 440, 44100);
  const auto right = testing::sine(200000, 660, 44100);
  Mp3Encoder whole(44100);
  whole.encode(left, right);
  Mp3Encoder pieces(44100);
  for (std::size_t at = 0; at < left.size(); at += 65536) {
    const std::size_t n = std::min<std::size_t>(65536, left.size() - at);
    pieces.encode(std::span(left).subspan(at, n), std::span(right).subspan(at, n));
  }
  EXPECT_EQ(pieces.finish(), whole.finish());
}

}  // namespace
}  // namespace ostinel::project

/*
 * Tests BpmDetector::analyzeAudioFile on files written into a sandboxed music folder whose name
 * contains a space. run() returns the console lines the analysis printed, and clickWav() writes an
 * 8-second mono click track at 120 BPM as a canonical WAV.
 */
#include "tempo/bpm_detector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "dsp/wav_format.h"
#include "support/test_support.h"
#include "support/wav_bytes.h"
#include "support/waveforms.h"

namespace ostinel::tempo {
namespace {

namespace sig = testing::waveforms;

class BpmDetectorTest : public ::testing::Test {
 protected:
  void SetUp() override { QDir().mkpath(music_); }

  QString write(const QString& name, const std::vector<std::uint8_t>& bytes) {
    const QString path = music_ + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
  }
  QString clickWav(const QString& name) {
    const auto samples = sig::pcm16(sig::clickTrack(120.0, 8.0));
    // The canonical header is 44 bytes, and 8 s × 44100 × 2 bytes is 705600, giving the
    // 705644-byte file checked below.
    const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(samples.size()), 44100, 1);
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), samples.begin(), samples.end());
    return write(name, file);
  }
  std::vector<std::string> run(const QString& path, double& bpm) {
    testing::ConsoleCapture console;
    bpm = BpmDetector::analyzeAudioFile(path);
    return console.lines();
  }

  testing::SandboxedFolders folders_;
  // This member depends on folders_ being declared and initialized first.
  QString music_ = folders_.path() + "/my music";
};

// 120 is the value returned when there is no readable file.
TEST_F(BpmDetectorTest, MissingFileOrAFolderGives120WithoutALine) {
  double bpm = 0;
  EXPECT_TRUE(run(music_ + "/nothing.wav", bpm).empty());
  EXPECT_EQ(bpm, 120.0);
  EXPECT_TRUE(run(music_, bpm).empty());
  EXPECT_EQ(bpm, 120.0);
}

TEST_F(BpmDetectorTest, WavFileIsAnalysedDirectly) {
  double bpm = 0;
  const auto lines = run(clickWav("take.wav"), bpm);
  EXPECT_NEAR(bpm, 120.0, 0.1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "BPM Analysis: File Size: 705644 bytes");
}

TEST_F(BpmDetectorTest, AFmtChunkCutOffRaisesAndAnUnreadableFileRaises) {
  // The RIFF header (12 bytes) and the LIST chunk (8 + 20) end at byte 40, and the fmt header ends
  // at 48. Cutting at 54 leaves only 6 of the 16 fmt body bytes.
  const QString cut = write(
      "cut.wav", testing::WavBytes().riff().text("LIST").u32(20).zeros(20).fmt(1, 1, 44100, 16).take(54));
  testing::ConsoleCapture console;
  EXPECT_THROW(BpmDetector::analyzeAudioFile(cut), dsp::TruncatedChunkError);
  if (geteuid() != 0) {  // root reads every file
    const QString locked = clickWav("locked.wav");
    // With no permissions at all, the file exists but cannot be opened.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    EXPECT_THROW(BpmDetector::analyzeAudioFile(locked), FileReadError);
  }
}

}  // namespace
}  // namespace ostinel::tempo

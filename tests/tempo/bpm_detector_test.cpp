#include "tempo/bpm_detector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "base/known_folders.h"
#include "dsp/wav_format.h"
#include "support/test_support.h"
#include "support/wav_bytes.h"
#include "support/waveforms.h"

namespace ostinel::tempo {
namespace {

namespace sig = testing::waveforms;
const double k120 = 60.0 * (44100.0 / 256.0) / 86.0;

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
    const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(samples.size()), 44100, 1);
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), samples.begin(), samples.end());
    return write(name, file);
  }
  // The conversion folders left in the temporary folder.
  QStringList leftovers() const {
    return QDir(known_folders::temporary()).entryList({"ostinel_bpm_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  }
  std::vector<std::string> run(const QString& path, double& bpm) {
    testing::ConsoleCapture console;
    bpm = BpmDetector::analyzeAudioFile(path);
    return console.lines();
  }

  testing::SandboxedFolders folders_;
  QString music_ = folders_.path() + "/my music";
};

bool haveFfmpeg() {
  return !QStandardPaths::findExecutable("ffmpeg").isEmpty();
}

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
  EXPECT_EQ(bpm, k120);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "BPM Analysis: File Size: 705644 bytes");
}

TEST_F(BpmDetectorTest, AFmtChunkCutOffRaisesAndAnUnreadableFileRaises) {
  const QString cut = write(
      "cut.wav", testing::WavBytes().riff().text("LIST").u32(20).zeros(20).fmt(1, 1, 44100, 16).take(54));
  testing::ConsoleCapture console;
  EXPECT_THROW(BpmDetector::analyzeAudioFile(cut), dsp::TruncatedChunkError);
  if (geteuid() != 0) {  // root reads every file
    const QString locked = clickWav("locked.wav");
    QFile::setPermissions(locked, QFileDevice::Permissions());
    EXPECT_THROW(BpmDetector::analyzeAudioFile(locked), FileReadError);
  }
}

TEST_F(BpmDetectorTest, Mp3NamesReachFfmpegAsOneArgumentAndTheFolderIsRemoved) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const QString wav = clickWav("source.wav");
  const QString mp3 = music_ + "/source.mp3";
  QProcess encode;
  encode.start("ffmpeg", {"-v", "error", "-i", wav, "-codec:a", "libmp3lame", "-b:a", "128k", "-y", mp3});
  ASSERT_TRUE(encode.waitForFinished(60000));
  ASSERT_EQ(encode.exitCode(), 0) << encode.readAllStandardError().toStdString();

  const QString previous = QDir::currentPath();
  QDir::setCurrent(music_);
  // A leading dash, spaces, quotes, shell characters and an upper-case extension.
  for (const QString& name : {QString("-y.mp3"), QString("-i.mp3"), QString("take 'one' \"two\".MP3"),
                              QString("a;b $(rm x) `c` | d.mp3")}) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(QFile::copy(mp3, music_ + "/" + name));
    const QString path = name.startsWith('-') ? name : music_ + "/" + name;  // the dashed ones relative
    double bpm = 0;
    const auto lines = run(path, bpm);
    EXPECT_NEAR(bpm, 120.0, 1.5);
    ASSERT_FALSE(lines.empty());
    const QRegularExpression converting(
        "^BpmDetector: Converting MP3 to WAV: " + QRegularExpression::escape(path) + " -> " +
        QRegularExpression::escape(known_folders::temporary()) + "/ostinel_bpm_[^/]+/temp_analysis\\.wav$");
    EXPECT_TRUE(converting.match(QString::fromStdString(lines.front())).hasMatch()) << lines.front();
    EXPECT_TRUE(lines[1].starts_with("BPM Analysis: File Size: ")) << lines[1];
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    QFile source(music_ + "/" + name);
    EXPECT_EQ(source.size(), QFile(mp3).size()) << "the source was not overwritten";
  }
  QDir::setCurrent(previous);
  EXPECT_FALSE(QFile::exists(music_ + "/x")) << "nothing ran through a shell";
}

TEST_F(BpmDetectorTest, FailedConversionGives120AndRemovesItsFolder) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const QString broken = write("broken.mp3", std::vector<std::uint8_t>(4000, 0x5A));
  double bpm = 0;
  const auto lines = run(broken, bpm);
  EXPECT_EQ(bpm, 120.0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("BpmDetector: FFmpeg conversion failed: ")) << lines[1];
  EXPECT_GT(lines[1].size(), std::string("BpmDetector: FFmpeg conversion failed: ").size())
      << "with ffmpeg's text";
  EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(BpmDetectorTest, MissingFfmpegGives120AndRemovesItsFolder) {
  const QString mp3 = write("song.mp3", std::vector<std::uint8_t>(100, 0));
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", (folders_.path() + "/empty").toUtf8());
  double bpm = 0;
  const auto lines = run(mp3, bpm);
  qputenv("PATH", path);
  EXPECT_EQ(bpm, 120.0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("BpmDetector: Error running ffmpeg: ")) << lines[1];
  EXPECT_TRUE(leftovers().isEmpty());
}

}  // namespace
}  // namespace ostinel::tempo

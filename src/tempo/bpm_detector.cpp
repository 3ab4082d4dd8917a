#include "tempo/bpm_detector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>
#include <vector>

#include "base/console.h"
#include "base/known_folders.h"
#include "dsp/tempo_analysis_p.h"

namespace ostinel::tempo {
namespace {

constexpr double kFallbackBpm = 120.0;

void print(const QString& line) {
  console::printLine(line.toStdString());
}

std::vector<std::uint8_t> readWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileReadError("Cannot open file, path = '" + path.toStdString() + "' (" +
                        file.errorString().toStdString() + ")");
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw FileReadError("Cannot read file, path = '" + path.toStdString() + "' (" +
                        file.errorString().toStdString() + ")");
  }
  return {bytes.begin(), bytes.end()};
}

// Converts the first 20 seconds of an MP3 file to a mono 44100 Hz WAV inside `folder`. The
// path goes to ffmpeg as one argument after "-i", never through a shell; a relative path is
// made absolute so that a name such as "concat:a|b.mp3" cannot be taken for a protocol.
std::optional<QString> convertMp3(const QString& path, const QString& folder) {
  const QString target = folder + QStringLiteral("/temp_analysis.wav");
  print(QStringLiteral("BpmDetector: Converting MP3 to WAV: ") + path + QStringLiteral(" -> ") + target);
  const QString input = QFileInfo(path).isAbsolute() ? path : QFileInfo(path).absoluteFilePath();
  QProcess ffmpeg;
  ffmpeg.setStandardInputFile(QProcess::nullDevice());
  ffmpeg.start(
      QStringLiteral("ffmpeg"),
      {QStringLiteral("-i"), input, QStringLiteral("-t"), QStringLiteral("20"), QStringLiteral("-ac"),
       QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-y"), target});
  if (!ffmpeg.waitForStarted(-1)) {
    print(QStringLiteral("BpmDetector: Error running ffmpeg: ") + ffmpeg.errorString());
    return std::nullopt;
  }
  ffmpeg.waitForFinished(-1);
  if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
    print(QStringLiteral("BpmDetector: FFmpeg conversion failed: ") +
          QString::fromUtf8(ffmpeg.readAllStandardError()));
    return std::nullopt;
  }
  return target;
}

}  // namespace

double BpmDetector::analyzeAudioFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || info.isDir()) return kFallbackBpm;

  std::vector<std::uint8_t> bytes;
  if (path.toLower().endsWith(QStringLiteral(".mp3"))) {
    QTemporaryDir folder(known_folders::temporary() + QStringLiteral("/ostinel_bpm_XXXXXX"));
    if (!folder.isValid()) {
      print(QStringLiteral("BpmDetector: Error running ffmpeg: cannot create a temporary folder: ") +
            folder.errorString());
      return kFallbackBpm;
    }
    // A failed conversion removes the folder with whatever ffmpeg left in it (autoRemove).
    const std::optional<QString> converted = convertMp3(path, folder.path());
    if (!converted) return kFallbackBpm;
    bytes = readWholeFile(*converted);
    folder.setAutoRemove(false);
    if (QFile::exists(*converted) && !QFile::remove(*converted)) {
      print(QStringLiteral("BpmDetector: Cleanup failed: cannot delete ") + *converted);
    } else if (!QDir().rmdir(folder.path())) {
      print(QStringLiteral("BpmDetector: Cleanup failed: cannot delete ") + folder.path());
    }
  } else {
    bytes = readWholeFile(path);
  }
  return dsp::detail::analyzeWavTempo(bytes);
}

}  // namespace ostinel::tempo

// The loopback latency calibration and the clean exit.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/async.h"
#include "base/console.h"
#include "base/known_folders.h"
#include "mixer/mixer_notifier.h"

namespace ostinel {
namespace {

constexpr Millis kAfterClick{600};

bool isInside(const QString& canonicalFile, const QString& folder) {
  const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
  return !canonicalFolder.isEmpty() && canonicalFile.startsWith(canonicalFolder + QLatin1Char('/'));
}

}  // namespace

QCoro::Task<std::optional<CalibrationAnalysisResult>> MixerNotifier::calibrateLatency() {
  try {
    console::printLine("Starting Calibration...");
    const QString clickPath = co_await services_.playback.generateClick();
    const audio::SoundRef click = co_await services_.playback.loadFile(clickPath);
    if (!click) co_return std::nullopt;

    const QString recordingPath = known_folders::temporary() + QStringLiteral("/calibration_rec.wav");
    const bool recording = co_await services_.recorder.start(recordingPath, std::nullopt);
    const audio::SteadyTime recordingStartedAt = std::chrono::steady_clock::now();
    if (!recording) co_return std::nullopt;
    co_await services_.scheduler.delay(kCalibrationPreRoll);
    // Timed from the recording's start like the voices of a take, so what is measured here
    // is exactly the shift a take needs, however late the pre-roll's timer fires.
    const audio::PlayOptions options{
        .volume = 1.0, .pan = 0.0, .paused = false, .startAt = recordingStartedAt + kCalibrationPreRoll + kStartLead};
    const auto handle = co_await services_.playback.play(click, options);
    co_await services_.scheduler.delay(kAfterClick);
    if (handle) co_await services_.playback.stop(*handle);
    co_await services_.recorder.stop();

    const auto analysis = dsp::analyzeLatency(recordingPath.toStdString());
    const int raw = analysis ? analysis->latencyMs : -1;
    console::printLine("Calibration measured: " + std::to_string(raw) + " ms (includes " +
                       std::to_string(kCalibrationPreRoll.count()) + " ms pre-roll)");
    const int latency = (!analysis || analysis->latencyMs < 0) ? -1 : analysis->latencyMs - static_cast<int>(kCalibrationPreRoll.count());
    if (QFile::exists(recordingPath)) QFile::remove(recordingPath);
    if (!analysis) co_return std::nullopt;
    co_return CalibrationAnalysisResult{latency, analysis->samples, analysis->peakIndex};
  } catch (...) {
    console::printLine("Calibration failed: " + async::describe(std::current_exception()));
    co_return std::nullopt;
  }
}

// Only what the program wrote itself: takes in the application-support folder and files
// unpacked from projects into "session_" folders of the documents folder. Decided by where
// the file really is, never by its name, so a file the user loaded is never touched.
bool MixerNotifier::isProgramsOwnFile(const QString& path) const {
  const QString file = QFileInfo(path).canonicalFilePath();
  if (file.isEmpty()) return false;
  if (isInside(file, known_folders::applicationSupport())) return true;
  const QString documents = QFileInfo(known_folders::documents()).canonicalFilePath();
  if (documents.isEmpty() || !isInside(file, documents)) return false;
  const QString relative = file.mid(documents.size() + 1);
  return relative.startsWith(QStringLiteral("session_")) && relative.contains(QLatin1Char('/'));
}

QCoro::Task<> MixerNotifier::cleanupAndExit() {
  console::printLine("Cleaning up and exiting...");
  co_await stop();
  for (const Track& track : std::vector<Track>(state_.tracks)) {
    if (track.audioFilePath && isProgramsOwnFile(*track.audioFilePath)) co_await deleteFile(*track.audioFilePath);
  }
  autoStopTimer_.reset();
  QObject::disconnect(amplitudeSubscription_);
  services_.metronome.dispose();
  async::detach(services_.playback.dispose());
  console::printLine("Cleanup finished. Exiting.");
  services_.exitProcess(0);
}

}  // namespace ostinel

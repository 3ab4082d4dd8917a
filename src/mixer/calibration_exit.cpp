// The loopback latency calibration and the clean exit.
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "base/async.h"
#include "base/console.h"
#include "base/known_folders.h"
#include "mixer/mixer_notifier.h"
#include "mixer/project_mapping.h"
#include "mixer/session_state.h"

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
    // The input stays open while the calibration runs, as it does while a track is armed:
    // the recording is cut from it on the output's frames exactly as a take is.
    calibrating_ = true;
    syncInput();
    const std::int64_t recordingStart = services_.playback.outputFrame() + framesOf(kStartLead);
    const bool recording = co_await services_.recorder.start(recordingPath, std::nullopt, recordingStart);
    if (!recording) {
      endCalibration();
      co_return std::nullopt;
    }
    // Placed on the output frames like the voices of a take, so what is measured here is
    // exactly the shift a take needs, however late a timer fires. Queued at once: the output
    // then plays (wakes from its rest) through the whole pre-roll, as it does under a take,
    // rather than waking just before the click with its timing still settling.
    const audio::PlayOptions options{.volume = 1.0,
                                     .pan = 0.0,
                                     .paused = false,
                                     .startFrame = recordingStart + framesOf(kCalibrationPreRoll)};
    const auto handle = co_await services_.playback.play(click, options);
    co_await services_.scheduler.delay(kCalibrationPreRoll);
    co_await services_.scheduler.delay(kAfterClick);
    if (handle) co_await services_.playback.stop(*handle);
    co_await services_.recorder.stop();
    const std::vector<recorder::TakeBreak> breaks = services_.recorder.outputBreaksOfLastTake();
    endCalibration();

    auto analysis = dsp::analyzeLatency(recordingPath.toStdString());
    if (analysis && analysis->peakIndex >= 0) {
      // The recording keeps every input frame: where the output broke before the click, the
      // click was heard later (earlier) by the break's shift, and that is no latency.
      std::int64_t shift = 0;
      for (const recorder::TakeBreak& b : breaks) {
        if (b.atFrame <= analysis->peakIndex) shift += b.shift;
      }
      analysis->latencyMs = static_cast<int>(
          std::lround(static_cast<double>(analysis->peakIndex - shift) * 1000.0 / dsp::kMixRate));
      calibratedFrames_ = analysis->peakIndex - shift - framesOf(kCalibrationPreRoll);
    }
    const int raw = analysis ? analysis->latencyMs : -1;
    console::printLine("Calibration measured: " + std::to_string(raw) + " ms (includes " +
                       std::to_string(kCalibrationPreRoll.count()) + " ms pre-roll)");
    const int latency = (!analysis || analysis->latencyMs < 0)
                            ? -1
                            : analysis->latencyMs - static_cast<int>(kCalibrationPreRoll.count());
    if (QFile::exists(recordingPath)) QFile::remove(recordingPath);
    if (!analysis) co_return std::nullopt;
    if (analysis->peakIndex >= 0)
      services_.preferences.setInt(kCalibratedFramesKey, static_cast<int>(*calibratedFrames_));
    co_return CalibrationAnalysisResult{latency, analysis->samples, analysis->peakIndex};
  } catch (...) {
    console::printLine("Calibration failed: " + async::describe(std::current_exception()));
  }
  endCalibration();
  co_return std::nullopt;
}

void MixerNotifier::endCalibration() {
  calibrating_ = false;
  syncInput();
}

// Only what this run wrote itself: the takes it recorded and the files it unpacked from
// projects into the folders it made. Decided by what the run remembers doing, never by a
// file's name or folder, so a file the user loaded is never touched.
bool MixerNotifier::isProgramsOwnFile(const QString& path) const {
  if (ownTakes_.contains(path)) return true;
  const QFileInfo info(path);
  if (info.isSymLink()) return false;  // the unpacking never writes links
  const QString file = info.canonicalFilePath();
  if (file.isEmpty()) return false;
  return std::any_of(ownFolders_.begin(), ownFolders_.end(),
                     [&](const QString& folder) { return isInside(file, folder); });
}

QCoro::Task<> MixerNotifier::cleanupAndExit(UnsavedWork unsaved) {
  console::printLine("Cleaning up and exiting...");
  if (autosaveTimer_) autosaveTimer_->stop();
  co_await stop();                           // a running take ends and lands on its track
  co_await services_.recorder.closeInput();  // the microphone, open while a track was armed
  // A write still under way puts back nothing the end removes, and ends before the program
  // does, so that no wait is left hanging at the exit.
  sessionOpen_->store(false);
  while (autosaving_ > 0) {
    const auto ended = co_await qCoro(this, &MixerNotifier::autosaveEnded, std::chrono::seconds(5));
    if (!ended) break;
  }
  if (unsaved == UnsavedWork::keepSession) {
    // Nothing is deleted: the next start offers the whole session, as after a crash.
    try {
      if (RunJournal::writeSession(journal().sessionPath(), encodeSession(documentOf(state_)))) {
        console::printLine("Session kept for the next start.");
      }
    } catch (...) {
      console::printLine("Session autosave failed: " + async::describe(std::current_exception()));
    }
  } else {
    for (const QString& take : QStringList(ownTakes_.values())) {
      if (unsaved != UnsavedWork::discard && !settledTakes_.contains(take))
        continue;  // offered at the next start
      co_await deleteFile(take);
      if (journal_) journal_->noteTakeDone(take);
    }
    // What was unpacked is in the project it came from, whichever tracks still hold it.
    for (const QString& file : QStringList(unpackedFiles_.values())) {
      if (isProgramsOwnFile(file)) co_await deleteFile(file);
    }
    for (const QString& folder : ownFolders_) QDir().rmdir(folder);  // only once nothing is left in it
  }
  if (journal_) journal_->end(unsaved == UnsavedWork::keepSession);
  autoStopTimer_.reset();
  QObject::disconnect(amplitudeSubscription_);
  services_.metronome.dispose();
  async::detach(services_.playback.dispose());
  console::printLine("Cleanup finished. Exiting.");
  services_.exitProcess(0);
}

}  // namespace ostinel

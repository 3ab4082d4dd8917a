// The loopback latency calibration: a click recorded through the input, cut as a take is.
#include <QFile>
#include <cmath>

#include "base/async.h"
#include "base/console.h"
#include "base/known_folders.h"
#include "mixer/takes.h"

namespace ostinel {
namespace {

constexpr Millis kAfterClick{600};

}  // namespace

QCoro::Task<std::optional<CalibrationAnalysisResult>> Takes::calibrateLatency() {
  try {
    console::printLine("Starting Calibration...");
    const QString clickPath = co_await playback_.generateClick();
    const audio::SoundRef click = co_await playback_.loadFile(clickPath);
    if (!click) co_return std::nullopt;

    const QString recordingPath = known_folders::temporary() + QStringLiteral("/calibration_rec.wav");
    // The input stays open while the calibration runs, as it does while a track is armed:
    // the recording is cut from it on the output's frames exactly as a take is.
    calibrating_ = true;
    syncInput();
    const std::int64_t recordingStart = playback_.outputFrame() + Transport::framesOf(Transport::kStartLead);
    const bool recording = co_await recorder_.start(recordingPath, std::nullopt, recordingStart);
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
                                     .startFrame = recordingStart + Transport::framesOf(kCalibrationPreRoll)};
    const auto handle = co_await playback_.play(click, options);
    co_await scheduler_.delay(kCalibrationPreRoll);
    co_await scheduler_.delay(kAfterClick);
    if (handle) co_await playback_.stop(*handle);
    co_await recorder_.stop();
    const std::vector<recorder::TakeBreak> breaks = recorder_.outputBreaksOfLastTake();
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
      calibratedFrames_ = analysis->peakIndex - shift - Transport::framesOf(kCalibrationPreRoll);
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
      preferences_.setInt(kCalibratedFramesKey, static_cast<int>(*calibratedFrames_));
    co_return CalibrationAnalysisResult{latency, analysis->samples, analysis->peakIndex};
  } catch (...) {
    console::printLine("Calibration failed: " + async::describe(std::current_exception()));
  }
  endCalibration();
  co_return std::nullopt;
}

void Takes::endCalibration() {
  calibrating_ = false;
  syncInput();
}

}  // namespace ostinel

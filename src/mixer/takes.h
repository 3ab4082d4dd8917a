#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <optional>
#include <vector>

#include "audio/metronome.h"
#include "audio/playback.h"
#include "base/preferences.h"
#include "base/scheduler.h"
#include "dsp/latency_analysis.h"
#include "mixer/mixer_store.h"
#include "mixer/run_files.h"
#include "mixer/transport.h"
#include "recorder/recorder.h"

namespace ostinel {

using dsp::CalibrationAnalysisResult;

// Takes: the arming, the input they are recorded from and its latency correction, a take
// onto the armed track (count-in, recorder, the other tracks playing along), the takes that
// earlier runs left behind, and the calibration's own recording.
class Takes : public QObject {
  Q_OBJECT

 public:
  static inline const QString kLatencyCorrectionKey = QStringLiteral("latencyCorrection");
  // The last calibration's latency to the frame; the correction holds it in whole ms.
  static inline const QString kCalibratedFramesKey = QStringLiteral("calibratedLatencyFrames");
  // The chosen input, remembered between runs: its id and its label, for when the id has
  // changed. Absent: the system default.
  static inline const QString kInputDeviceKey = QStringLiteral("inputDevice");
  static inline const QString kInputDeviceLabelKey = QStringLiteral("inputDeviceLabel");
  static constexpr Millis kCalibrationPreRoll{400};

  Takes(MixerStore& store, Transport& transport, RunFiles& files, recorder::Recorder& recorder,
        audio::Playback& playback, audio::Metronome& metronome, Scheduler& scheduler,
        Preferences& preferences);
  ~Takes() override;

  // Reads the stored latency correction (0 when none is stored) and the remembered input
  // device (when it is still listed) into the state.
  QCoro::Task<> init();

  // Starts a take on the armed track (after the count-in, whose clicks are the last beats
  // before the bar line the take starts on), or ends it.
  QCoro::Task<> toggleRecord();
  // The output frame the running or the last take began on (what the backing starts on).
  std::int64_t takeStartFrame() const { return takeStartFrame_; }
  void toggleRecArm(int trackId);
  // The rate at which a take fills the disk.
  int takeBytesPerSecond() const { return recorder_.takeBytesPerSecond(); }

  void setInputDevice(std::optional<AudioInputDevice> device);
  QCoro::Task<std::vector<AudioInputDevice>> listInputDevices();
  QCoro::Task<> setGlobalLatencyCorrection(int ms);

  QCoro::Task<std::optional<CalibrationAnalysisResult>> calibrateLatency();

  // Takes that earlier runs, killed or crashed, left behind; each is offered to the musician
  // until one of the three answers below is given (at start, once). A killed run's whole
  // session, when it left one, is kept for the controller to offer first.
  std::vector<RecoveredTake> recoverTakes();
  const std::vector<RecoveredTake>& recoveredTakes() const { return recovered_; }
  const std::optional<RecoveredSession>& recoveredSession() const { return recoveredSession_; }
  std::optional<RecoveredSession> claimRecoveredSession() {
    return std::exchange(recoveredSession_, std::nullopt);
  }
  // Where a recovered take goes without replacing anything: the track it was recorded for
  // while that holds no audio, else the first track without audio; none when all hold audio.
  std::optional<int> freeTrackFor(const RecoveredTake& take) const;
  // Puts the take on the track `trackId`. A track holding audio is replaced only with
  // `replacing` (the musician was asked); otherwise the take stays a file, kept where it is.
  enum class Placement { ontoEmptyTrack, replacing };
  QCoro::Task<> placeRecoveredTake(RecoveredTake take, int trackId,
                                   Placement placement = Placement::ontoEmptyTrack);
  void keepRecoveredTake(const RecoveredTake& take);
  void deleteRecoveredTake(const RecoveredTake& take);

  // Opens or closes the input as the state wants it (the store calls it on every install).
  void syncInput();
  // The recorder's level no longer reaches the meters (the program ends).
  void stopInputLevel() { QObject::disconnect(amplitudeSubscription_); }

 signals:
  // The system's inputs changed; the selected input, if it has gone, was reported first.
  void inputDevicesChanged();
  // The selected input is no longer listed: takes record from the system default until it
  // comes back.
  void inputDeviceLost(const QString& label);

 private:
  const MixerState& state() const { return store_.state(); }
  void endCalibration();
  QCoro::Task<> followInputs();
  QCoro::Task<> restoreInputDevice();
  QCoro::Task<> startTake();
  QCoro::Task<> finishTake();
  QCoro::Task<> onTakeInterrupted(bool diskFull, QString reason);
  std::int64_t latencyRemainderFrames() const;

  MixerStore& store_;
  Transport& transport_;
  RunFiles& files_;
  recorder::Recorder& recorder_;
  audio::Playback& playback_;
  audio::Metronome& metronome_;
  Scheduler& scheduler_;
  Preferences& preferences_;
  QMetaObject::Connection amplitudeSubscription_;
  std::int64_t takeStartFrame_ = 0;               // the output frame the running take begins on
  std::optional<std::int64_t> calibratedFrames_;  // the last calibration's latency, in frames
  bool calibrating_ = false;
  std::optional<std::optional<AudioInputDevice>> inputKeptOpen_;  // none: closed
  bool selectedInputMissing_ = false;                             // its loss has been reported
  std::optional<int> takeTrackId_;                    // the running take's track, fixed when it starts
  std::vector<RecoveredTake> recovered_;              // offered at start
  std::optional<RecoveredSession> recoveredSession_;  // the newest a killed run left
};

}  // namespace ostinel

#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "recorder/capture.h"

namespace ostinel::recorder {

// What the mixer needs of the recorder: the permission check at start-up, the input devices,
// one take at a time into a WAV file, and the level of the running take. Never throws: every
// failure is logged and answered with a neutral result.
class Recorder : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual QCoro::Task<> init() = 0;
  virtual QCoro::Task<std::vector<InputDevice>> listInputDevices() = 0;
  // Keeps `device`'s input (or the default one) open while a track is armed or a calibration
  // runs, so that every take is cut from one stream on the output's frames; the microphone is
  // closed again by closeInput(). Failures are logged only: a take then opens its own input.
  virtual QCoro::Task<> openInput(std::optional<InputDevice> device) = 0;
  virtual QCoro::Task<> closeInput() = 0;
  // Records into `path` (its folder must exist) from `device`, or from the system's default
  // input when it is none or no longer listed. With `fromOutputFrame` the take begins with
  // what the input heard while the output played that frame (see Playback::outputFrame), so
  // it lines up with the tracks that started there. True once the take runs.
  virtual QCoro::Task<bool> start(QString path, std::optional<InputDevice> device,
                                  std::optional<std::int64_t> fromOutputFrame = std::nullopt) = 0;
  // The finished file's path once it is complete and closed; none on failure.
  virtual QCoro::Task<std::optional<QString>> stop() = 0;
  // Where the output broke during the last take (see Capture::outputBreaksOfLastTake).
  virtual std::vector<TakeBreak> outputBreaksOfLastTake() const { return {}; }
  virtual QCoro::Task<bool> isRecording() = 0;
  // Bytes a running take adds to its file every second, for the disk-space guard.
  virtual int takeBytesPerSecond() const = 0;

 signals:
  // The input level of the running take in dBFS, about every 100 ms while anyone listens.
  void amplitude(double dbfs);
  // The system's inputs changed (one came or went, or the default moved).
  void inputDevicesChanged();
  // The running take stopped by itself: the disk refused more (`diskFull` when it is out of
  // space) or the input failed. The file holds what was recorded until then; stop() still
  // answers its path.
  void interrupted(bool diskFull, QString reason);
};

}  // namespace ostinel::recorder

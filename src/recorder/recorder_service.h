#pragma once

#include <QTimer>
#include <memory>

#include "recorder/capture.h"
#include "recorder/recorder.h"
#include "recorder/serial_gate.h"

namespace ostinel::recorder {

// The one place where the program talks to the audio input for takes. It keeps one capture
// recorder for the whole process, and every call to it waits for the previous one, so a level
// poll never runs into a start or a stop. While a take runs and anyone listens, it polls the
// facility every 100 ms for the level and for a take that stopped by itself.
class RecorderService final : public Recorder {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kPollInterval{100};
  // How often an input held open that failed is tried again.
  static constexpr std::chrono::milliseconds kReviveInterval{300};

  // The process-wide service, on the sound server's capture facility; made on first use.
  static RecorderService& instance();
  // A separate service over another facility (tests hand in a fake one).
  static std::unique_ptr<RecorderService> createForTests(std::unique_ptr<Capture> capture);

  QCoro::Task<> init() override;
  QCoro::Task<std::vector<InputDevice>> listInputDevices() override;
  // How the playback's output frames relate to the steady clock; the program sets it from
  // the audio engine at start-up.
  void setOutputClock(OutputClock clock) { capture_->setOutputClock(std::move(clock)); }
  // The output's own capture, read for takes while the output has one (see DuplexInput).
  void setDuplexInput(std::shared_ptr<DuplexInput> input) { capture_->setDuplexInput(std::move(input)); }
  QCoro::Task<> openInput(std::optional<InputDevice> device) override;
  QCoro::Task<> closeInput() override;
  QCoro::Task<bool> start(QString path, std::optional<InputDevice> device,
                          std::optional<std::int64_t> fromOutputFrame = std::nullopt) override;
  QCoro::Task<std::optional<QString>> stop() override;
  std::vector<TakeBreak> outputBreaksOfLastTake() const override { return capture_->outputBreaksOfLastTake(); }
  QCoro::Task<bool> isRecording() override;
  int takeBytesPerSecond() const override { return RecordConfig{}.bytesPerSecond(); }

 private:
  explicit RecorderService(std::unique_ptr<Capture> capture);

  QCoro::Task<bool> hasPermission();
  QCoro::Task<std::vector<InputDevice>> devices();
  QCoro::Task<> startCapture(RecordConfig config, QString path, std::optional<std::int64_t> fromOutputFrame);
  QCoro::Task<std::optional<QString>> stopCapture();
  QCoro::Task<> poll();
  QCoro::Task<> revive();
  bool anyoneListens() const;

  std::unique_ptr<Capture> capture_;
  SerialGate gate_;
  QTimer pollTimer_;
  bool polling_ = false;  // a poll is waiting for its turn or its answer
  bool levelFailureLogged_ = false;
  // The input held open, tried again while it is lost (the sound server restarted).
  std::optional<RecordConfig> held_;
  QTimer reviveTimer_;
  bool reviving_ = false;
  bool lostLogged_ = false;
};

}  // namespace ostinel::recorder

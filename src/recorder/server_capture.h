#pragma once

#include <QThread>
#include <memory>

#include "recorder/capture.h"

namespace ostinel::recorder {

class CaptureStream;
class PulseSource;

// The capture facility on the sound server's own API (PulseAudio's, which PipeWire speaks
// too), or on the output's own capture where it has one (JACK). The input runs on a capture
// thread of its own (read there and handed to the file writer's thread), so a busy user
// interface never costs samples; it stays open between takes while asked to (openInput), and
// takes are cut from it on the output's frames (see InputStream). A raw stream is delivered
// on the thread that started it.
class ServerCapture final : public Capture {
 public:
  ServerCapture();
  ~ServerCapture() override;

  QCoro::Task<bool> hasPermission(bool requestIfUndecided) override;
  QCoro::Task<std::vector<InputDevice>> listInputDevices() override;
  void setOutputClock(OutputClock clock) override;
  void setDuplexInput(std::shared_ptr<DuplexInput> input) override;

  QCoro::Task<> openInput(RecordConfig config) override;
  QCoro::Task<> closeInput() override;
  bool heldInputLost() const override;
  QCoro::Task<> start(RecordConfig config, QString path,
                      std::optional<std::int64_t> fromOutputFrame) override;
  QCoro::Task<std::optional<QString>> stop() override;
  std::vector<TakeBreak> outputBreaksOfLastTake() const override { return lastTakeBreaks_; }
  QCoro::Task<bool> isRecording() override;
  QCoro::Task<double> currentAmplitude() override;
  QCoro::Task<std::optional<CaptureFault>> fault() override;
  QCoro::Task<PcmStream*> startStream(StreamConfig config) override;

 private:
  struct InputKey {
    std::optional<QString> deviceId;
    int sampleRate = 0;
    int channels = 0;
    bool duplex = false;  // read from the output's own capture
    bool operator==(const InputKey&) const = default;
  };
  QCoro::Task<> open(RecordConfig config);
  QCoro::Task<> close();
  QCoro::Task<std::optional<QString>> stopTake();
  void stopStream();
  void endCaptureThread();

  QObject home_;  // on the caller's thread, where awaited work reports back
  std::unique_ptr<QThread> thread_;
  std::unique_ptr<QObject> anchor_;  // lives on the capture thread; work is posted to it
  CaptureStream* input_ = nullptr;   // made, used and deleted on the capture thread
  InputKey inputKey_;
  bool heldOpen_ = false;  // openInput() asked for it, not only a take
  bool takeRunning_ = false;
  std::vector<TakeBreak> lastTakeBreaks_;
  OutputClock clock_;
  std::shared_ptr<DuplexInput> duplex_;

  std::unique_ptr<PcmStream> stream_;
  std::unique_ptr<PulseSource> streamSource_;  // after the stream: it stops calling back first
};

}  // namespace ostinel::recorder

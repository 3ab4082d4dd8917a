#pragma once

#include <QThread>
#include <memory>

#include "recorder/capture.h"

class QAudioSource;

namespace ostinel::recorder {

class CaptureTake;
class BlockSink;

// The capture facility on Qt Multimedia. A take runs on a capture thread of its own (the
// input is read there and handed to the file writer's thread), so a busy user interface
// never costs samples. A raw stream is read on the thread that started it, where its chunks
// are delivered.
class QtCapture final : public Capture {
 public:
  QtCapture();
  ~QtCapture() override;

  QCoro::Task<bool> hasPermission(bool requestIfUndecided) override;
  QCoro::Task<std::vector<InputDevice>> listInputDevices() override;
  QCoro::Task<> start(RecordConfig config, QString path) override;
  QCoro::Task<std::optional<QString>> stop() override;
  QCoro::Task<bool> isRecording() override;
  QCoro::Task<double> currentAmplitude() override;
  QCoro::Task<std::optional<CaptureFault>> fault() override;
  QCoro::Task<PcmStream*> startStream(StreamConfig config) override;

 private:
  QCoro::Task<std::optional<QString>> stopTake();
  void stopStream();
  void endCaptureThread();

  QObject home_;  // on the caller's thread, where awaited work reports back
  std::unique_ptr<QThread> thread_;
  std::unique_ptr<QObject> anchor_;  // lives on the capture thread; work is posted to it
  CaptureTake* take_ = nullptr;      // made, used and deleted on the capture thread

  std::unique_ptr<QAudioSource> streamSource_;
  std::unique_ptr<BlockSink> streamSink_;
  std::unique_ptr<PcmStream> stream_;
};

}  // namespace ostinel::recorder

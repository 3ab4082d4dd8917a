#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "recorder/capture.h"

#include "recorder/take_writer.h"

namespace ostinel::recorder {

// The device that Qt's audio input writes into (pull mode): each block goes to a handler.
class BlockSink final : public QIODevice {
 public:
  using Handler = std::function<void(const char* data, qint64 size)>;
  explicit BlockSink(Handler handler) : handler_(std::move(handler)) { open(QIODevice::WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    handler_(data, size);
    return size;
  }

 private:
  Handler handler_;
};

// One running take: the input device, the level of its latest block and the file writer.
// Made, used and deleted on the capture thread; `active` and `peak` may be read anywhere.
class CaptureTake {
 public:
  // Throws std::runtime_error when the file cannot be created or the input will not open;
  // then no file is left behind.
  CaptureTake(const QAudioDevice& device, const QAudioFormat& format, const QString& path);

  // Stops the input, writes what is left and closes the file; answers its path.
  QString finish();

  bool active() const { return active_.load(); }
  int peak() const { return peak_.load(); }
  // Why the take stopped by itself; none while it runs. Read anywhere.
  std::optional<CaptureFault> fault() const;

 private:
  void drain();
  void halt();
  void write(QByteArray block);
  void alignStart();

  QString path_;
  TakeWriter writer_;
  QAudioSource source_;
  QIODevice* input_ = nullptr;  // the source's own device, read in push mode
  std::atomic<bool> active_{false};
  std::atomic<int> peak_{0};
  QString inputFailure_;  // set before inputFailed_
  std::atomic<bool> inputFailed_{false};

  // Where the take's first frame lies in time. The input hands over audio in blocks, late by
  // however long its timer and the sound server took, so the file would start a little
  // earlier or later on every take. The first blocks are held back while the earliest
  // moment consistent with them is found (the read time less the audio read so far, at its
  // smallest); the take then begins exactly kTakeLeadIn after the input was started, padded
  // or trimmed to it, and a take recorded over playback lines up run after run.
  std::int64_t startedAtNs_ = 0;
  std::int64_t framesRead_ = 0;
  std::int64_t originNs_ = 0;  // the earliest moment the first frame can have been heard
  bool aligned_ = false;
  QByteArray heldBack_;
};

}  // namespace ostinel::recorder

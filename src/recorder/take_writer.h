#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace ostinel::recorder {

// Writes one take into a canonical WAV file on its own thread, so neither the audio input nor
// the user interface ever waits for the disk. Queued blocks are written every
// `kWriteInterval` and the header's sizes brought up to date every `kHeaderInterval`, so a
// take cut short by a crash or a power loss is still a valid file holding all but its last
// second at most. A failed write or flush ends the take: the file is cut back to the
// last whole frame that reached the disk and stays valid; later blocks are ignored.
class TakeWriter {
 public:
  static constexpr std::chrono::milliseconds kHeaderInterval{500};
  static constexpr std::chrono::milliseconds kWriteInterval{250};
  // Audio queued while the disk is slow; beyond it blocks are dropped (and the loss logged).
  static constexpr std::size_t kMaxQueuedBytes = 60 * 44100 * 4;

  // Creates or truncates the file (never its folder) and writes the header of an empty
  // take. Throws std::runtime_error when the file cannot be created.
  TakeWriter(const QString& path, int sampleRate, int channels);
  ~TakeWriter();
  TakeWriter(const TakeWriter&) = delete;
  TakeWriter& operator=(const TakeWriter&) = delete;

  // Queues captured bytes; called from the capture thread, returns at once.
  void push(QByteArray block);
  // Writes what is queued, completes the header and closes the file. Idempotent.
  void finish();

  bool failed() const { return failed_.load(); }
  // Once failed(): whether the disk is out of space, and the reason as the system words it.
  bool diskFull() const { return failed_.load() && diskFull_; }
  QString failure() const { return failed_.load() ? failure_ : QString(); }
  std::uint32_t dataBytes() const { return dataBytes_.load(); }

 private:
  void run();
  void write(const QByteArray& block);
  void refreshHeader();
  bool writeAt(std::uint64_t offset, const char* data, std::size_t size);
  bool writeSizes(std::uint32_t data);
  void fail(int error, const QString& reason);

  QString path_;
  int fd_ = -1;
  const int sampleRate_;
  const int channels_;
  const std::uint32_t blockAlign_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<QByteArray> queue_;
  std::size_t queuedBytes_ = 0;
  std::uint64_t droppedBytes_ = 0;
  bool finishing_ = false;

  std::atomic<bool> failed_{false};
  bool diskFull_ = false;  // both set before failed_
  QString failure_;
  std::atomic<std::uint32_t> dataBytes_{0};
  std::uint32_t headerBytes_ = 0;  // the data size the header on disk declares
  std::chrono::steady_clock::time_point lastHeader_;
  std::thread thread_;
  bool finished_ = false;
};

}  // namespace ostinel::recorder

#include "recorder/take_writer.h"

#include <algorithm>
#include <stdexcept>

#include "base/log.h"
#include "dsp/little_endian.h"
#include "dsp/wav_format.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace ostinel::recorder {
namespace {

const log::Logger kLog("AudioCapture");

// The data size field is 32 bits, and the RIFF size adds 36 to it.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

}  // namespace

TakeWriter::TakeWriter(const QString& path, int sampleRate, int channels)
    : file_(path),
      sampleRate_(sampleRate),
      channels_(channels),
      blockAlign_(static_cast<std::uint32_t>(channels) * 2) {
  // Unbuffered: every block goes straight to the kernel, so a killed process loses nothing
  // that was already handed over.
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
    throw std::runtime_error("Cannot create " + path.toStdString() + ": " + file_.errorString().toStdString());
  }
  const auto header = dsp::canonicalWavHeader(0, static_cast<std::uint32_t>(sampleRate_),
                                              static_cast<std::uint16_t>(channels_));
  if (file_.write(reinterpret_cast<const char*>(header.data()), dsp::kWavHeaderSize) !=
      static_cast<qint64>(dsp::kWavHeaderSize)) {
    const std::string error = file_.errorString().toStdString();
    file_.close();
    file_.remove();
    throw std::runtime_error("Cannot write " + path.toStdString() + ": " + error);
  }
  lastHeader_ = std::chrono::steady_clock::now();
  thread_ = std::thread([this] { run(); });
}

TakeWriter::~TakeWriter() { finish(); }

void TakeWriter::push(QByteArray block) {
  if (block.isEmpty() || failed_.load()) return;
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    if (queuedBytes_ + static_cast<std::size_t>(block.size()) > kMaxQueuedBytes) {
      if (droppedBytes_ == 0) kLog.severe("Disk too slow: dropping audio of the take");
      droppedBytes_ += static_cast<std::uint64_t>(block.size());
      return;
    }
    queuedBytes_ += static_cast<std::size_t>(block.size());
    queue_.push_back(std::move(block));
  }
  // No wake-up: the writer comes by every kWriteInterval, which costs far fewer thread
  // switches than one per block of the input.
}

void TakeWriter::finish() {
  if (finished_) return;
  finished_ = true;
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (droppedBytes_ > 0) {
    kLog.severe("Disk too slow: " + std::to_string(droppedBytes_) + " bytes of the take were dropped");
  }
  file_.close();
}

void TakeWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kWriteInterval, [this] { return finishing_; });
    std::deque<QByteArray> batch;
    batch.swap(queue_);
    queuedBytes_ = 0;
    const bool finishing = finishing_;
    lock.unlock();

    for (const QByteArray& block : batch) {
      if (!failed_.load()) write(block);
    }
    const auto now = std::chrono::steady_clock::now();
    if (!failed_.load() && (finishing || now - lastHeader_ >= kHeaderInterval)) {
      refreshHeader();
      lastHeader_ = now;
    }

    lock.lock();
    if (finishing && queue_.empty()) return;
  }
}

void TakeWriter::write(const QByteArray& block) {
  const auto size = static_cast<std::uint64_t>(block.size());
  if (dataBytes_.load() + size > kMaxDataBytes) {
    fail(QStringLiteral("the WAV size limit of 4 GiB is reached"));
    return;
  }
  if (file_.write(block) != block.size()) {
    fail(file_.errorString());
    return;
  }
  dataBytes_ += static_cast<std::uint32_t>(size);
}

void TakeWriter::refreshHeader() {
  const std::uint32_t data = dataBytes_.load();
  if (data == headerBytes_) return;
  if (!writeSizes(data)) {
    fail(file_.errorString());
    return;
  }
#ifdef Q_OS_UNIX
  // Also survive a power loss, not only a crash of the process.
  ::fdatasync(file_.handle());
#endif
}

bool TakeWriter::writeSizes(std::uint32_t data) {
  std::uint8_t field[4];
  bool ok = file_.seek(4);
  dsp::le::putU32(field, data + 36);
  ok = ok && file_.write(reinterpret_cast<const char*>(field), 4) == 4;
  ok = ok && file_.seek(40);
  dsp::le::putU32(field, data);
  ok = ok && file_.write(reinterpret_cast<const char*>(field), 4) == 4;
  ok = ok && file_.seek(static_cast<qint64>(dsp::kWavHeaderSize) + data);
  if (ok) headerBytes_ = data;
  return ok;
}

void TakeWriter::fail(const QString& error) {
  failed_ = true;
  kLog.severe("Recording stopped, writing the take failed: " + error.toStdString(), error.toStdString());
  // Keep what reached the disk, cut back to whole frames, and describe it in the header.
  const qint64 onDisk = file_.size() - static_cast<qint64>(dsp::kWavHeaderSize);
  std::uint64_t kept = onDisk > 0 ? static_cast<std::uint64_t>(onDisk) : 0;
  kept = std::min<std::uint64_t>(kept, kMaxDataBytes);
  kept -= kept % blockAlign_;
  file_.resize(static_cast<qint64>(dsp::kWavHeaderSize + kept));
  dataBytes_ = static_cast<std::uint32_t>(kept);
  writeSizes(static_cast<std::uint32_t>(kept));  // best effort: the disk already refused once
}

}  // namespace ostinel::recorder

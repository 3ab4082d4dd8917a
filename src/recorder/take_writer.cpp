#include "recorder/take_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/log.h"
#include "dsp/little_endian.h"
#include "dsp/wav_format.h"

namespace ostinel::recorder {
namespace {

const log::Logger kLog("AudioCapture");

// The data size field is 32 bits, and the RIFF size adds 36 to it.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

QString systemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

TakeWriter::TakeWriter(const QString& path, int sampleRate, int channels)
    : path_(path),
      sampleRate_(sampleRate),
      channels_(channels),
      blockAlign_(static_cast<std::uint32_t>(channels) * 2) {
  // Plain descriptor writes: every block goes straight to the kernel, so a killed process
  // loses nothing already handed over, and a failure says why (errno), not "Unknown error".
  fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    throw std::runtime_error("Cannot create " + path.toStdString() + ": " + std::strerror(errno));
  }
  const auto header = dsp::canonicalWavHeader(0, static_cast<std::uint32_t>(sampleRate_),
                                              static_cast<std::uint16_t>(channels_));
  if (!writeAt(0, reinterpret_cast<const char*>(header.data()), dsp::kWavHeaderSize)) {
    const std::string error = std::strerror(errno);
    ::close(fd_);
    ::unlink(QFile::encodeName(path).constData());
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
  ::close(fd_);
  fd_ = -1;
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

bool TakeWriter::writeAt(std::uint64_t offset, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    // A short write is no failure yet: the rest is tried again, and a full disk then says ENOSPC.
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

void TakeWriter::write(const QByteArray& block) {
  const auto size = static_cast<std::uint64_t>(block.size());
  if (dataBytes_.load() + size > kMaxDataBytes) {
    fail(EFBIG, QStringLiteral("the WAV size limit of 4 GiB is reached"));
    return;
  }
  if (!writeAt(dsp::kWavHeaderSize + dataBytes_.load(), block.constData(), block.size())) {
    fail(errno, systemError(errno));
    return;
  }
  dataBytes_ += static_cast<std::uint32_t>(size);
}

void TakeWriter::refreshHeader() {
  const std::uint32_t data = dataBytes_.load();
  if (data == headerBytes_) return;
  if (!writeSizes(data)) {
    fail(errno, systemError(errno));
    return;
  }
  // Also survive a power loss, not only a crash of the process; a disk that cannot keep the
  // audio (full, failing) says so here at the latest.
  if (::fdatasync(fd_) != 0 && errno != EINVAL) fail(errno, systemError(errno));
}

bool TakeWriter::writeSizes(std::uint32_t data) {
  std::uint8_t field[4];
  dsp::le::putU32(field, data + 36);
  if (!writeAt(4, reinterpret_cast<const char*>(field), 4)) return false;
  dsp::le::putU32(field, data);
  if (!writeAt(40, reinterpret_cast<const char*>(field), 4)) return false;
  headerBytes_ = data;
  return true;
}

void TakeWriter::fail(int error, const QString& reason) {
  diskFull_ = error == ENOSPC || error == EDQUOT;
  failure_ = reason;
  failed_ = true;
  kLog.severe("Recording stopped, writing the take failed: " + reason.toStdString(), reason.toStdString());
  // Keep what reached the disk, cut back to whole frames, and describe it in the header.
  struct stat info {};
  const qint64 size = ::fstat(fd_, &info) == 0 ? static_cast<qint64>(info.st_size) : 0;
  const qint64 onDisk = size - static_cast<qint64>(dsp::kWavHeaderSize);
  std::uint64_t kept = onDisk > 0 ? static_cast<std::uint64_t>(onDisk) : 0;
  kept = std::min<std::uint64_t>(kept, kMaxDataBytes);
  kept -= kept % blockAlign_;
  if (::ftruncate(fd_, static_cast<off_t>(dsp::kWavHeaderSize + kept)) != 0) {
    kLog.warning("Cannot cut the take back to whole frames: " + std::string(std::strerror(errno)));
  }
  dataBytes_ = static_cast<std::uint32_t>(kept);
  writeSizes(static_cast<std::uint32_t>(kept));  // best effort: the disk already refused once
}

}  // namespace ostinel::recorder

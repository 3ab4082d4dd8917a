#include "dsp/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dsp/audio_file_error.h"

namespace ostinel::dsp {
namespace {

[[noreturn]] void fail(const std::string& path, int error) {
  throw AudioFileError(AudioFileError::Kind::unreadable,
                       "Cannot read file '" + path + "': " + std::strerror(error));
}

}  // namespace

FileBytes::FileBytes(std::string path) : path_(std::move(path)) {
  // Not blocking: opening a FIFO would otherwise wait for a writer that never comes. Only a
  // regular file is read; a FIFO, a device or a socket never ends or never answers.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) fail(path_, errno);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    const int error = errno;
    ::close(fd_);
    fail(path_, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd_);
    throw AudioFileError(
        AudioFileError::Kind::unreadable,
        "Cannot read file '" + path_ +
            "': " + (S_ISDIR(info.st_mode) ? std::string(std::strerror(EISDIR)) : "not a regular file"));
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
  stamp_ = {
      .device = static_cast<std::uint64_t>(info.st_dev),
      .inode = static_cast<std::uint64_t>(info.st_ino),
      .modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

FileBytes::~FileBytes() {
  ::close(fd_);
}

std::size_t FileBytes::readAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(path_, errno);
    }
    if (got == 0) break;  // the end of the file, wherever it is now
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t MemoryBytes::readAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
  if (offset >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(count, bytes_.size() - offset);
  std::memcpy(out, bytes_.data() + offset, n);
  return n;
}

}  // namespace ostinel::dsp

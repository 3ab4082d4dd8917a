#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <type_traits>
#include <vector>

#include "dsp/audio_file_error.h"
#include "dsp/audio_source_p.h"

namespace ostinel::dsp {
namespace detail {
namespace {

namespace fs = std::filesystem;

// Cache files are "decoded-<process id>-<number>.raw": raw interleaved samples at the mix
// rate. Nothing else in the folder is ever touched.
const std::regex kCacheName(R"(decoded-[0-9]+-[0-9]+\.raw)");
// When this run began: a cache file written since belongs to a running instance.
const fs::file_time_type kRunStart = fs::file_time_type::clock::now();
constexpr std::int64_t kWriteFrames = 1 << 16;

[[noreturn]] void failWrite(const std::string& path, int error) {
  throw AudioFileError(AudioFileError::Kind::unreadable,
                       "Cannot write the decode cache file '" + path + "': " + std::strerror(error));
}

// A new cache file, created (never an existing one) and locked, so that another instance's
// start-up cleanup leaves it alone.
int createCacheFile(const std::string& folder, std::string& path) {
  static std::atomic<unsigned> next{0};
  std::error_code error;
  fs::create_directories(folder, error);
  for (;;) {
    path =
        folder + "/decoded-" + std::to_string(::getpid()) + "-" + std::to_string(next.fetch_add(1)) + ".raw";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX);
      return fd;
    }
    if (errno != EEXIST) failWrite(path, errno);
  }
}

void writeAll(int fd, const std::string& path, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t done = ::write(fd, bytes, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      failWrite(path, errno);
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
}

// The frames of a decode, read back from its cache file; the file goes with the source.
template <typename T>
class CacheFileSource final : public AudioSource {
 public:
  static constexpr SampleType kType =
      std::is_same_v<T, std::int16_t> ? SampleType::int16 : SampleType::float32;

  CacheFileSource(const AudioSource& decoded, std::string path, int lockFd)
      : AudioSource(decoded.name(), decoded.format(), decoded.file(), true),
        path_(std::move(path)),
        lockFd_(lockFd),
        bytes_(path_) {}
  ~CacheFileSource() override {
    ::unlink(path_.c_str());
    ::close(lockFd_);
  }

  void read(std::int64_t first, std::int64_t count, T* out) const override {
    if (readSome(first, count, out) < count) {
      throw AudioFileError(AudioFileError::Kind::damaged,
                           "the decode cache file of '" + name() + "' was cut short while it was being read");
    }
  }
  using AudioSource::read;

  std::int64_t readSome(std::int64_t first, std::int64_t count, T* out) const override {
    requireRange(first, count, kType);
    const auto frameBytes = sizeof(T) * static_cast<std::size_t>(format().channels);
    const std::size_t got =
        bytes_.readAt(static_cast<std::uint64_t>(first) * frameBytes, reinterpret_cast<std::uint8_t*>(out),
                      static_cast<std::size_t>(count) * frameBytes);
    return static_cast<std::int64_t>(got / frameBytes);
  }
  using AudioSource::readSome;

  bool readsFromDisk() const override { return true; }

 private:
  std::string path_;
  int lockFd_;
  FileBytes bytes_;
};

template <typename T>
AudioSourceRef writeAs(const AudioSource& source, const std::string& folder,
                       const std::function<void(double)>& progress) {
  std::string path;
  const int fd = createCacheFile(folder, path);
  try {
    const std::int64_t frames = source.format().frames;
    std::vector<T> block(static_cast<std::size_t>(kWriteFrames * source.format().channels));
    for (std::int64_t done = 0; done < frames;) {
      const std::int64_t n = std::min(kWriteFrames, frames - done);
      source.read(done, n, block.data());
      writeAll(fd, path, block.data(), static_cast<std::size_t>(n * source.format().channels) * sizeof(T));
      done += n;
      if (progress) progress(static_cast<double>(done) / static_cast<double>(frames));
    }
    return std::make_shared<const CacheFileSource<T>>(source, path, fd);
  } catch (...) {
    ::unlink(path.c_str());
    ::close(fd);
    throw;
  }
}

}  // namespace

AudioSourceRef writeCacheFile(const AudioSource& source, const std::string& cacheFolder,
                              const std::function<void(double)>& progress) {
  if (source.format().sampleType == SampleType::int16)
    return writeAs<std::int16_t>(source, cacheFolder, progress);
  return writeAs<float>(source, cacheFolder, progress);
}

}  // namespace detail

void removeStaleCacheFiles(const std::string& cacheFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator it(cacheFolder, error), end; !error && it != end; it.increment(error)) {
    const fs::path path = it->path();
    if (!std::regex_match(path.filename().string(), detail::kCacheName) || !it->is_regular_file(error))
      continue;
    if (it->last_write_time(error) >= detail::kRunStart || error) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A running instance holds a lock on every cache file it uses.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
}

}  // namespace ostinel::dsp

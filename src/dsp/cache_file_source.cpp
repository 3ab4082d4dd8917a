#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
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
const std::chrono::system_clock::time_point kRunStart = std::chrono::system_clock::now();

// The cache files this run made (name to inode), so that its exit removes exactly those.
struct OwnFiles {
  std::mutex mutex;
  std::map<std::string, ino_t> inodes;
};
OwnFiles& ownFiles() {
  static auto* files = new OwnFiles;  // never destroyed: sources may outlive other statics at exit
  return *files;
}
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
      struct stat info {};
      if (::fstat(fd, &info) == 0) {
        std::lock_guard lock(ownFiles().mutex);
        ownFiles().inodes[fs::path(path).filename().string()] = info.st_ino;
      }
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
    std::lock_guard lock(ownFiles().mutex);
    ownFiles().inodes.erase(fs::path(path_).filename().string());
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

namespace {

// Calls `visit(folder, name, info)` for every plain file of `cacheFolder` named as a cache
// file. The folder is read only if it is a real folder: a link, and whatever lies behind
// it, is never followed; nor is a link inside it.
template <typename Visit>
void forEachCacheFile(const std::string& cacheFolder, Visit visit) {
  const int folder = ::open(cacheFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  DIR* listing = ::fdopendir(folder);
  if (listing == nullptr) {
    ::close(folder);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (!std::regex_match(entry->d_name, detail::kCacheName)) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    visit(folder, entry->d_name, info);
  }
  ::closedir(listing);
}

std::chrono::system_clock::time_point modified(const struct stat& info) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

}  // namespace

void removeStaleCacheFiles(const std::string& cacheFolder) {
  forEachCacheFile(cacheFolder, [](int folder, const char* name, const struct stat& info) {
    if (modified(info) >= detail::kRunStart) return;
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // A running instance holds a lock on every cache file it uses; the name must still be
    // the file that was looked at.
    struct stat opened {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino &&
        opened.st_dev == info.st_dev) {
      ::unlinkat(folder, name, 0);
    }
    ::close(fd);
  });
}

void removeOwnCacheFiles(const std::string& cacheFolder) {
  auto& own = detail::ownFiles();
  std::lock_guard lock(own.mutex);
  forEachCacheFile(cacheFolder, [&](int folder, const char* name, const struct stat& info) {
    const auto it = own.inodes.find(name);
    if (it != own.inodes.end() && it->second == info.st_ino) ::unlinkat(folder, name, 0);
  });
  own.inodes.clear();
}

}  // namespace ostinel::dsp

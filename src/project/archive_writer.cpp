#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "project/entry_names.h"
#include "project/project_archive.h"

namespace ostinel::project {
namespace {

// Deflate level 1: audio barely compresses (about a quarter at any level), so the higher
// levels cost several times the time for a few per cent of size.
constexpr int kDeflateLevel = 1;
// Larger files are left to libzip's own streaming deflate, so memory stays bounded.
constexpr std::uint64_t kWholeFileLimit = 256ull << 20;
// How many entries the compressors may run ahead of the writer.
constexpr std::size_t kAhead = 2;

[[noreturn]] void fail(const std::string& what) {
  throw ArchiveError(what);
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("Cannot read '" + path + "': " + std::strerror(errno));
  std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail("Cannot read '" + path + "': " + std::strerror(errno));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Cannot read '" + path + "': " + std::strerror(errno));
    if (n == 0) fail("'" + path + "' became shorter while it was read");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

struct Compressed {
  std::vector<std::uint8_t> data;  // a raw deflate stream
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::exception_ptr failure;
  bool ready = false;
};

// Compresses the files on the worker threads, a bounded number of entries ahead of the
// one the writer is copying.
class ParallelDeflater {
 public:
  ParallelDeflater(const std::vector<ArchiveFile>& files, std::vector<bool> wanted)
      : files_(files), wanted_(std::move(wanted)), results_(files.size()) {
    const unsigned threads = std::max(1u, std::min(2u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        // No thread to be had: with one the work only takes longer; with none, the save
        // fails. (Thrown out of a half-built deflater, a started worker waited forever for
        // a writer that never came, and so did the save.)
        if (workers_.empty()) throw;
        break;
      }
    }
  }
  ~ParallelDeflater() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }

  Compressed take(std::size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return results_[index].ready; });
    Compressed result = std::move(results_[index]);
    results_[index] = Compressed{};
    taken_ = index + 1;
    changed_.notify_all();
    if (result.failure) std::rethrow_exception(result.failure);
    return result;
  }

 private:
  void run() {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || next_ >= files_.size() || next_ < taken_ + kAhead; });
        while (next_ < files_.size() && !wanted_[next_]) ++next_;
        if (stopping_ || next_ >= files_.size()) break;
        index = next_++;
      }
      Compressed result;
      try {
        if (!compressor) throw std::bad_alloc();
        const auto input = readWholeFile(files_[index].sourcePath);
        result.data.resize(libdeflate_deflate_compress_bound(compressor, input.size()));
        const std::size_t size = libdeflate_deflate_compress(compressor, input.data(), input.size(),
                                                             result.data.data(), result.data.size());
        if (size == 0) fail("Cannot compress '" + files_[index].sourcePath + "'");
        result.data.resize(size);
        result.data.shrink_to_fit();
        result.size = input.size();
        result.crc = libdeflate_crc32(0, input.data(), input.size());
      } catch (...) {
        result.failure = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      result.ready = true;
      results_[index] = std::move(result);
      changed_.notify_all();
    }
    libdeflate_free_compressor(compressor);
  }

  const std::vector<ArchiveFile>& files_;
  std::vector<bool> wanted_;
  std::vector<Compressed> results_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

// A libzip source that hands over an entry already deflated: its stat names the method,
// the sizes and the CRC, so libzip copies the bytes as they are.
struct PrecompressedSource {
  ParallelDeflater* deflater = nullptr;
  std::size_t index = 0;
  std::optional<Compressed> entry;
  std::size_t position = 0;
  zip_error_t error;
  std::exception_ptr failure;

  bool ensure() {
    if (entry) return true;
    try {
      entry = deflater->take(index);
      return true;
    } catch (...) {
      failure = std::current_exception();
      zip_error_set(&error, ZIP_ER_READ, EIO);
      return false;
    }
  }

  static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<PrecompressedSource*>(user);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        if (!self->ensure()) return -1;
        self->position = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        if (!self->ensure()) return -1;
        const std::size_t n = std::min<std::size_t>(length, self->entry->data.size() - self->position);
        std::memcpy(data, self->entry->data.data() + self->position, n);
        self->position += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        if (!self->ensure()) return -1;
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error);
        if (!stat) return -1;
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                      ZIP_STAT_ENCRYPTION_METHOD;
        stat->size = self->entry->size;
        stat->comp_size = self->entry->data.size();
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->crc = self->entry->crc;
        stat->encryption_method = ZIP_EM_NONE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error, data, length);
      case ZIP_SOURCE_FREE:
        self->entry.reset();  // the archive keeps no copy: release the bytes once written
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default: zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }
};

std::uint64_t fileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) fail("Cannot read '" + path + "': " + std::strerror(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

void add(zip_t* zip, const std::string& name, zip_source_t* source, zip_int32_t method, zip_uint32_t level) {
  if (!source) fail(std::string("Cannot add '") + name + "': " + zip_strerror(zip));
  const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    fail("Cannot add '" + name + "': " + zip_strerror(zip));
  }
  if (method != ZIP_CM_DEFAULT &&
      zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), method, level) != 0) {
    fail("Cannot compress '" + name + "': " + zip_strerror(zip));
  }
}

}  // namespace

void writeProjectArchive(const std::string& path, const std::string& document,
                         const std::vector<ArchiveFile>& files, WorkProgress* progress) {
  std::vector<bool> whole(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) whole[i] = fileSize(files[i].sourcePath) <= kWholeFileLimit;

  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail("Cannot write '" + path + "': " + reason);
  }
  if (progress) {
    // libzip reports and asks while it writes; it writes into a file of its own beside
    // `path` and renames it only once complete, so a cancel leaves nothing behind.
    zip_register_progress_callback_with_state(
        zip, 0.001, [](zip_t*, double done, void* p) { static_cast<WorkProgress*>(p)->set(done); }, nullptr,
        progress);
    zip_register_cancel_callback_with_state(
        zip, [](zip_t*, void* p) { return static_cast<WorkProgress*>(p)->isCancelled() ? 1 : 0; }, nullptr,
        progress);
  }
  ParallelDeflater deflater(files, whole);
  std::vector<std::unique_ptr<PrecompressedSource>> sources;
  try {
    add(zip, kDocumentEntry, zip_source_buffer(zip, document.data(), document.size(), 0), ZIP_CM_DEFLATE, 9);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const ArchiveFile& file = files[i];
      if (!whole[i]) {
        add(zip, file.entryName, zip_source_file(zip, file.sourcePath.c_str(), 0, -1), ZIP_CM_DEFLATE,
            kDeflateLevel);
        continue;
      }
      auto& source = sources.emplace_back(std::make_unique<PrecompressedSource>());
      source->deflater = &deflater;
      source->index = i;
      zip_error_init(&source->error);
      add(zip, file.entryName, zip_source_function(zip, &PrecompressedSource::callback, source.get()),
          ZIP_CM_DEFAULT, 0);
    }
  } catch (...) {
    zip_discard(zip);
    throw;
  }
  if (zip_close(zip) != 0) {
    const std::string reason = zip_strerror(zip);
    zip_discard(zip);
    if (progress) progress->throwIfCancelled();
    for (const auto& source : sources) {
      if (source->failure) std::rethrow_exception(source->failure);
    }
    fail("Cannot write '" + path + "': " + reason);
  }
}

}  // namespace ostinel::project

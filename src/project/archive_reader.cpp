#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "dsp/byte_source.h"
#include "project/entry_names.h"
#include "project/entry_spans.h"
#include "project/project_archive.h"

namespace ostinel::project {
namespace {

constexpr std::uint64_t kMaxDocumentSize = 64ull << 20;  // a document of eight tracks is a few kB
constexpr zip_int64_t kMaxEntries = 10000;
// Deflate cannot pack more than about 1032 bytes into one, so a take of pure silence still
// loads; other methods (bzip2 ...) can, and a bomb is what would use them.
constexpr std::uint64_t kMaxRatio = 1100;

struct ZipCloser {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

[[noreturn]] void fail(const std::string& what) {
  throw ArchiveError(what);
}

// Libzip reads the archive through this source, in pieces where it needs them: an archive
// is never held in memory whole. Each open archive has its own position, so two threads
// read one file through two of them.
class SourceOver {
 public:
  explicit SourceOver(const dsp::ByteSource& bytes) : bytes_(bytes) { zip_error_init(&error_); }
  ~SourceOver() { zip_error_fini(&error_); }

  static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<SourceOver*>(self)->answer(data, length, command);
  }

 private:
  zip_int64_t answer(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN: position_ = 0; return 0;
      case ZIP_SOURCE_READ: return read(static_cast<std::uint8_t*>(data), length);
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = bytes_.size();
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE: delete this; return 0;
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t to =
            zip_source_seek_compute_offset(position_, bytes_.size(), data, length, &error_);
        if (to < 0) return -1;
        position_ = static_cast<std::uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
      default: zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }

  zip_int64_t read(std::uint8_t* out, zip_uint64_t length) {
    const std::uint64_t size = bytes_.size();
    const std::uint64_t count = position_ < size ? std::min<std::uint64_t>(length, size - position_) : 0;
    try {
      const std::size_t got = bytes_.readAt(position_, out, static_cast<std::size_t>(count));
      position_ += got;
      return static_cast<zip_int64_t>(got);
    } catch (const std::exception&) {
      zip_error_set(&error_, ZIP_ER_READ, EIO);
      return -1;
    }
  }

  const dsp::ByteSource& bytes_;
  std::uint64_t position_ = 0;
  zip_error_t error_;
};

Zip open(const dsp::ByteSource& bytes) {
  // libzip takes no bytes at all for an empty archive; an empty file is no archive.
  if (bytes.size() == 0) fail("Not a readable ZIP archive: the file is empty");
  zip_error_t error;
  zip_error_init(&error);
  auto* state = new SourceOver(bytes);
  zip_source_t* source = zip_source_function_create(&SourceOver::call, state, &error);
  if (!source) {
    delete state;
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail("Cannot read the archive: " + reason);
  }
  // No ZIP_CHECKCONS: it refuses two entries of the same name, which older archives hold.
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!zip) {
    zip_source_free(source);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail("Not a readable ZIP archive: " + reason);
  }
  zip_error_fini(&error);
  return Zip(zip);
}

struct Entry {
  zip_uint64_t index = 0;
  std::string name;  // normalised
  std::uint64_t size = 0;
};

// No entry may unpack to more than kMaxRatio times its packed size, and no two entries may
// share their packed bytes.
void refuseBombs(zip_t* zip, const dsp::ByteSource& bytes, zip_int64_t count) {
  std::vector<EntrySpan> spans;
  try {
    spans = entrySpans(bytes);
  } catch (const std::runtime_error& e) {
    fail(std::string("Damaged archive directory: ") + e.what());
  }
  if (spans.size() != static_cast<std::size_t>(count)) fail("Damaged archive directory: entries are missing");
  if (anyOverlap(spans)) fail("The archive's entries overlap");
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    if (zip_stat_index(zip, i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        !(stat.valid & ZIP_STAT_COMP_SIZE)) {
      fail("Damaged archive directory: " + std::string(zip_strerror(zip)));
    }
    if (stat.size / kMaxRatio > std::max<std::uint64_t>(stat.comp_size, 1)) {
      fail("Entry '" + std::string(stat.name ? stat.name : "") + "' unpacks to more than " +
           std::to_string(kMaxRatio) + " times its size");
    }
  }
}

bool isLinkOrFolder(zip_t* zip, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return false;
  if (system != ZIP_OPSYS_UNIX) return false;
  const auto type = (attributes >> 16) & S_IFMT;
  return type == S_IFLNK || type == S_IFDIR;
}

// Streams one entry to `write`, refusing more bytes than it declares and a short or
// corrupt (CRC) stream.
template <typename Write>
void readEntry(zip_t* zip, const Entry& entry, Write&& write) {
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip, entry.index, 0));
  if (!file) fail("Cannot read entry '" + entry.name + "': " + zip_strerror(zip));
  std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) fail("Damaged entry '" + entry.name + "': " + zip_file_strerror(file.get()));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > entry.size) fail("Entry '" + entry.name + "' holds more than it declares");
    write(buffer.data(), static_cast<std::size_t>(n));
  }
  if (total != entry.size) fail("Entry '" + entry.name + "' is shorter than it declares");
}

// `wrote` hears every block written (and may throw to stop the unpacking).
void writeFile(zip_t* zip, const Entry& entry, const std::filesystem::path& folder,
               const std::function<void(std::size_t)>& wrote) {
  const std::filesystem::path target = folder / std::filesystem::path(entry.name);
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) fail("Cannot create folder for '" + entry.name + "': " + error.message());
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) fail("Cannot write '" + target.string() + "': " + std::strerror(errno));
  try {
    readEntry(zip, entry, [&](const char* data, std::size_t size) {
      const std::size_t block = size;
      while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("Cannot write '" + target.string() + "': " + std::strerror(errno));
        data += n;
        size -= static_cast<std::size_t>(n);
      }
      wrote(block);
    });
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) fail("Cannot write '" + target.string() + "': " + std::strerror(errno));
}

// Inflating is the slow part: both cores take entries in turn, each through its own view of
// the archive (libzip's handles are not shared between threads). The names are distinct, so
// the order of writing does not matter.
void unpackInParallel(zip_t* zip, const dsp::ByteSource& bytes, const std::vector<Entry>& entries,
                      const std::filesystem::path& folder, WorkProgress* progress) {
  std::uint64_t total = 0;
  for (const Entry& entry : entries) total += entry.size;
  std::atomic<std::uint64_t> done{0};
  const auto wrote = [&](std::size_t size) {
    if (!progress) return;
    progress->set(done += size, total);
    progress->throwIfCancelled();
  };
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::exception_ptr failure;
  auto work = [&](zip_t* view) {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < entries.size();) {
        {
          std::lock_guard lock(mutex);
          if (failure) return;
        }
        writeFile(view, entries[i], folder, wrote);
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::optional<std::jthread> helper;
  if (entries.size() > 1 && std::thread::hardware_concurrency() > 1) {
    try {
      helper.emplace([&, second = open(bytes)] { work(second.get()); });
    } catch (const std::system_error&) {
      // No second thread to be had: this one unpacks everything.
    }
  }
  work(zip);
  helper.reset();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::optional<std::string> extractProjectArchive(std::span<const std::uint8_t> bytes,
                                                 const std::string& folder, std::uint64_t freeBytes,
                                                 const ExtractHooks& hooks) {
  return extractProjectArchive(dsp::MemoryBytes(bytes, "archive"), folder, freeBytes, hooks);
}

std::optional<std::string> extractProjectArchive(const dsp::ByteSource& bytes, const std::string& folder,
                                                 std::uint64_t freeBytes, const ExtractHooks& hooks) {
  Zip zip = open(bytes);
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0 || count > kMaxEntries) fail("The archive holds too many entries");
  refuseBombs(zip.get(), bytes, count);

  // Decide everything before writing anything: which entries are written (only the last of
  // each name, which is what writing them in order leaves behind) and whether they fit.
  std::optional<Entry> document;
  std::map<std::string, Entry> files;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    if (zip_stat_index(zip.get(), i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
        !(stat.valid & ZIP_STAT_SIZE)) {
      fail("Damaged archive directory: " + std::string(zip_strerror(zip.get())));
    }
    const std::string name = stat.name;
    if (name.empty() || name.back() == '/' || isLinkOrFolder(zip.get(), i)) continue;
    if (name == kDocumentEntry) {
      if (stat.size > kMaxDocumentSize) fail("project.json is too large");
      document = Entry{i, name, stat.size};
      continue;
    }
    if (!isSafeEntryName(name)) continue;  // never written, inside or outside the folder
    std::string normalized = normalizedEntryName(name);
    if (normalized.empty()) continue;
    files[normalized] = Entry{i, normalized, stat.size};
  }
  std::uint64_t needed = 0;
  for (const auto& [name, entry] : files) {
    needed += entry.size;
    if (needed > freeBytes || needed < entry.size) {
      fail("The archive's files need more space than is free (" + std::to_string(freeBytes) + " bytes)");
    }
    // A file may not also be a folder of another entry ("take" and "take/a.wav").
    const auto next = files.upper_bound(name + '/');
    if (next != files.end() && next->first.rfind(name + '/', 0) == 0)
      fail("Entry '" + name + "' is also a folder");
  }

  std::optional<std::string> text;
  if (document) {
    text.emplace();
    text->reserve(static_cast<std::size_t>(document->size));
    readEntry(zip.get(), *document, [&](const char* data, std::size_t size) { text->append(data, size); });
  }
  if (hooks.checkDocument) hooks.checkDocument(text);

  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder), error);
  if (error) fail("Cannot create '" + folder + "': " + error.message());
  std::vector<Entry> ordered;
  for (auto& [name, entry] : files) ordered.push_back(entry);
  std::sort(ordered.begin(), ordered.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
  if (hooks.beforeWrite) {
    std::vector<std::string> names;
    for (const Entry& entry : ordered) names.push_back(entry.name);
    hooks.beforeWrite(names);
  }
  unpackInParallel(zip.get(), bytes, ordered, std::filesystem::path(folder), hooks.progress);
  return text;
}

}  // namespace ostinel::project

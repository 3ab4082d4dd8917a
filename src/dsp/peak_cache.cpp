/*
 * Keeps the peak cache folder under a byte bound. cacheFiles lists the finished cache files with
 * their sizes and modification times. prunePeakCache deletes the oldest of them until the total
 * fits, and markPeakFileUsed renews a file's time so that it counts as recent.
 */
#include "dsp/peak_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace ostinel::dsp {
namespace {

namespace fs = std::filesystem;

struct CacheFile {
  fs::path path;
  fs::file_time_type used;
  std::uint64_t bytes = 0;
};

std::vector<CacheFile> cacheFiles(const std::string& cacheFolder) {
  std::vector<CacheFile> files;
  std::error_code error;
  // An error opening or advancing the iterator ends the listing, so a missing folder yields no
  // files and nothing is pruned.
  for (fs::directory_iterator it(cacheFolder, error), end; !error && it != end; it.increment(error)) {
    // Only finished cache files: a ".part-" file is another writer's, still being written.
    if (it->path().extension() != ".peaks") continue;
    std::error_code fileError;
    if (!it->is_regular_file(fileError)) continue;
    const std::uint64_t bytes = it->file_size(fileError);
    if (fileError) continue;
    const fs::file_time_type used = it->last_write_time(fileError);
    if (fileError) continue;
    files.push_back({it->path(), used, bytes});
  }
  return files;
}

}  // namespace

void prunePeakCache(const std::string& cacheFolder, std::uint64_t maxBytes,
                    const std::vector<std::string>& keep) {
  std::vector<CacheFile> files = cacheFiles(cacheFolder);
  std::uint64_t total = 0;
  for (const CacheFile& file : files) total += file.bytes;
  if (total <= maxBytes) return;
  std::sort(files.begin(), files.end(),
            [](const CacheFile& a, const CacheFile& b) { return a.used < b.used; });
  for (const CacheFile& file : files) {
    if (total <= maxBytes) break;
    // Kept files are skipped but still count toward the total, so the loop can end with the folder
    // still above the bound.
    if (std::find(keep.begin(), keep.end(), file.path.filename().string()) != keep.end()) continue;
    std::error_code error;
    // Only a file that was actually removed lowers the total.
    if (fs::remove(file.path, error)) total -= file.bytes;
  }
}

void markPeakFileUsed(const std::string& cacheFile) {
  ::utimensat(AT_FDCWD, cacheFile.c_str(), nullptr, 0);  // a file that cannot be touched ages
}

}  // namespace ostinel::dsp

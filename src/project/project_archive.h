#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/work_progress.h"

namespace ostinel::dsp {
class ByteSource;
}

namespace ostinel::project {

// A damaged, unreadable or unsafe archive; what() says why.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ArchiveFile {
  std::string entryName;   // UTF-8, at the archive's root
  std::string sourcePath;  // the file copied byte for byte into the entry
};

// Writes a ZIP archive at `path` (replacing what is there only once the new archive is
// complete): "project.json" first, then `files` in order, every entry deflate-compressed,
// no folder entries. The files are compressed in parallel ahead of the writer. `progress`
// hears how far the writing is and can stop it, leaving nothing at `path` (WorkCancelled).
// Throws ArchiveError or std::runtime_error.
void writeProjectArchive(const std::string& path, const std::string& document,
                         const std::vector<ArchiveFile>& files, WorkProgress* progress = nullptr);

// What the unpacking tells its caller before it writes anything.
struct ExtractHooks {
  // The text of the last "project.json" (none when there is none), once the archive has
  // been checked; throwing from it stops the unpacking before any file is written.
  std::function<void(const std::optional<std::string>& document)> checkDocument;
  // The entry names about to be written into the folder, before the first one is.
  std::function<void(const std::vector<std::string>& names)> beforeWrite;
  // Hears how much of the files is written, and stops the unpacking (WorkCancelled).
  WorkProgress* progress = nullptr;
};

// Unpacks the archive `bytes` into `folder` (created once the archive has been checked) and
// returns the bytes of its last "project.json", none when it has none. Entries are written
// in archive order, a later one replacing an earlier one of the same name; folder entries,
// symbolic links and names that would lead out of the folder (absolute, a ".." segment
// split by slashes or backslashes) are never written. Refused before anything is written:
// an archive whose entries together declare more than `freeBytes`, entries that share
// their packed bytes, an entry that unpacks to more than about a thousand times its packed
// size. Throws ArchiveError (or what `hooks.checkDocument` throws).
// The archive is read in pieces where they are needed (never whole), from memory or a file.
std::optional<std::string> extractProjectArchive(const dsp::ByteSource& bytes, const std::string& folder,
                                                 std::uint64_t freeBytes, const ExtractHooks& hooks = {});
std::optional<std::string> extractProjectArchive(std::span<const std::uint8_t> bytes,
                                                 const std::string& folder, std::uint64_t freeBytes,
                                                 const ExtractHooks& hooks = {});

}  // namespace ostinel::project

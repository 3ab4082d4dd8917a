#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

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
// no folder entries. The files are compressed in parallel ahead of the writer. Throws
// ArchiveError or std::runtime_error.
void writeProjectArchive(const std::string& path, const std::string& document,
                         const std::vector<ArchiveFile>& files);

// Unpacks the archive `bytes` into `folder` (created once the archive's directory has been
// read) and returns the bytes of its last "project.json", none when it has none. Entries
// are written in archive order, a later one replacing an earlier one of the same name;
// folder entries, symbolic links and names that would lead out of the folder (absolute,
// a ".." segment split by slashes or backslashes) are never written. An archive whose
// entries together declare more than `freeBytes` is refused before anything is written.
// Throws ArchiveError.
std::optional<std::string> extractProjectArchive(std::span<const std::uint8_t> bytes,
                                                 const std::string& folder, std::uint64_t freeBytes);

}  // namespace ostinel::project

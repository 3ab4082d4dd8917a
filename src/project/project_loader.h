#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/work_progress.h"
#include "project/project_document.h"

namespace ostinel::dsp {
class ByteSource;
}

namespace ostinel::project {

struct LoadedProject {
  ProjectDocument document;  // the tracks' files already point into basePath
  QString basePath;          // the folder the archive was unpacked into
  bool operator==(const LoadedProject&) const = default;
};

// The archive has no "project.json".
class MissingDocumentError : public std::runtime_error {
 public:
  MissingDocumentError() : std::runtime_error("The archive holds no project.json") {}
};

// Reads the archive's document, then unpacks the archive `bytes` into `folder`; nothing is
// written when it throws ArchiveError (damaged, not a ZIP, too large for `freeBytes`, a
// bomb), MissingDocumentError, or ProjectFormatError (not UTF-8, not JSON, a document of
// the wrong shape). `beforeWrite` hears each entry name before the files are written;
// `progress` hears how far the unpacking is and stops it (WorkCancelled).
// The archive is read in pieces (from a file, never whole into memory).
LoadedProject loadProjectArchive(const dsp::ByteSource& bytes, const QString& folder, std::uint64_t freeBytes,
                                 std::function<void(const std::vector<std::string>&)> beforeWrite = {},
                                 WorkProgress* progress = nullptr);
LoadedProject loadProjectArchive(std::span<const std::uint8_t> bytes, const QString& folder,
                                 std::uint64_t freeBytes,
                                 std::function<void(const std::vector<std::string>&)> beforeWrite = {},
                                 WorkProgress* progress = nullptr);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace ostinel::project

#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "project/project_document.h"

namespace ostinel::project {

struct LoadedProject {
  ProjectDocument document;  // the tracks' files already point into basePath
  QString basePath;          // the folder the archive was unpacked into
  bool operator==(const LoadedProject&) const = default;
};

// The archive has no "project.json" (its other entries have been unpacked all the same).
class MissingDocumentError : public std::runtime_error {
 public:
  MissingDocumentError() : std::runtime_error("The archive holds no project.json") {}
};

// Unpacks the archive `bytes` into `folder` and reads its document. Throws ArchiveError
// (damaged, not a ZIP, too large for `freeBytes`), MissingDocumentError, or
// ProjectFormatError (not UTF-8, not JSON, a document of the wrong shape).
LoadedProject loadProjectArchive(std::span<const std::uint8_t> bytes, const QString& folder,
                                 std::uint64_t freeBytes);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace ostinel::project

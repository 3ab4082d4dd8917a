#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace ostinel::project {

inline constexpr const char* kDocumentEntry = "project.json";

// The part of a path after its last slash or backslash.
QString baseName(const QString& path);

// Entry names for the tracks' files, in track order (none for a track without a file):
// each file's base name, changed where the loader would refuse it (a ':' second, as in
// "1:23 intro.wav", becomes '_'), made unique (case-insensitively, and never "project.json") by a
// "_2", "_3" ... before the extension, so two takes of the same name from different
// folders no longer overwrite each other. The same path always gets the same name.
std::vector<std::optional<QString>> uniqueEntryNames(const std::vector<std::optional<QString>>& paths);

// Whether an archive entry's name (or a document's file name) stays inside the folder it is
// unpacked into: not empty, not absolute (no leading slash or backslash, no drive letter),
// no ".." segment whether the segments are split by slashes or by backslashes, no NUL.
bool isSafeEntryName(const std::string& name);

// The name's segments joined by single slashes, without empty and "." segments ("a//./b"
// becomes "a/b"); empty when nothing is left (a folder entry such as "./").
std::string normalizedEntryName(const std::string& name);

}  // namespace ostinel::project

#pragma once

#include <QString>
#include <cstdint>

namespace ostinel::disk_space {

// Bytes free for this user on the file system that holds `path`. A folder that does not
// exist yet (a fresh account has no documents folder) is asked through its nearest existing
// parent, where it would be created. 0 when nothing along the path can be asked.
std::uint64_t freeBytesFor(const QString& path);

}  // namespace ostinel::disk_space

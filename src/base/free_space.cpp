#include "base/free_space.h"

#include <QStorageInfo>

#include "base/known_folders.h"

namespace ostinel {

FolderFreeSpace::FolderFreeSpace(std::function<QString()> folder) : folder_(std::move(folder)) {}

std::optional<std::int64_t> FolderFreeSpace::bytesAvailable() {
  const QStorageInfo storage(folder_());
  if (!storage.isValid() || !storage.isReady()) return std::nullopt;
  const qint64 bytes = storage.bytesAvailable();
  if (bytes < 0) return std::nullopt;
  return bytes;
}

FreeSpace& takeFolderFreeSpace() {
  static FolderFreeSpace space([] { return known_folders::applicationSupport(); });
  return space;
}

}  // namespace ostinel

#include "base/free_space.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include "base/known_folders.h"

namespace ostinel {

FolderFreeSpace::FolderFreeSpace(std::function<QString()> folder) : folder_(std::move(folder)) {}

std::optional<std::int64_t> FolderFreeSpace::bytesAvailable() {
  // A folder not made yet (a fresh account has no documents folder) is asked through its
  // nearest existing parent, where it would be made.
  QString existing = QDir::cleanPath(QFileInfo(folder_()).absoluteFilePath());
  while (!QFileInfo::exists(existing)) {
    const QString parent = QFileInfo(existing).path();
    if (parent == existing) return std::nullopt;
    existing = parent;
  }
  const QStorageInfo storage(existing);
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

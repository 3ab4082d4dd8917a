/*
 * Climbs from a path to its nearest existing ancestor, then asks QStorageInfo how many bytes that
 * volume leaves free. Any failure gives 0.
 */
#include "base/disk_space.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace ostinel::disk_space {

std::uint64_t freeBytesFor(const QString& path) {
  QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  while (!QFileInfo::exists(existing)) {
    const QString parent = QFileInfo(existing).path();
    // path() of a root returns the root itself, so reaching it ends the climb.
    if (parent == existing) return 0;
    existing = parent;
  }
  const QStorageInfo storage(existing);
  if (!storage.isValid()) return 0;
  const qint64 available = storage.bytesAvailable();
  return available > 0 ? static_cast<std::uint64_t>(available) : 0;
}

}  // namespace ostinel::disk_space

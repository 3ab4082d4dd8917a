/*
 * Hands out the platform folders through QStandardPaths. Once redirectForTests has set a root, it
 * hands out sub-folders of that root instead. Every accessor checks that process-wide root first.
 */
#include "base/known_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace ostinel::known_folders {
namespace {

QString& testRoot() {
  static QString root;
  return root;
}

// Builds root/name; create decides whether the folder is made on the spot, matching which platform
// folders are made on first use.
QString redirected(const char* name, bool create = true) {
  const QString path = testRoot() + QLatin1Char('/') + QLatin1String(name);
  if (create) QDir().mkpath(path);
  return path;
}

// Trailing slashes are chopped so callers can append '/' and a name; a one-character path such as
// "/" is kept as it is.
QString standard(QStandardPaths::StandardLocation location) {
  QString path = QStandardPaths::writableLocation(location);
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

}  // namespace

QString temporary() {
  if (!testRoot().isEmpty()) return redirected("tmp");
  return standard(QStandardPaths::TempLocation);
}

QString documents() {
  // Not created, as on a fresh account that has no documents folder yet.
  if (!testRoot().isEmpty()) return redirected("Documents", false);
  return standard(QStandardPaths::DocumentsLocation);
}

QString applicationSupport() {
  if (!testRoot().isEmpty()) return redirected("support");
  // Unlike temporary and documents, the real support folder is created here, with its parents.
  const QString path = standard(QStandardPaths::AppDataLocation);
  QDir().mkpath(path);
  return path;
}

QString decodeCache() {
  if (!testRoot().isEmpty()) return redirected("cache/decoded", false);
  // The "decoded" sub-folder is appended but not created, like peakCache's "peaks".
  return standard(QStandardPaths::CacheLocation) + QStringLiteral("/decoded");
}

QString peakCache() {
  if (!testRoot().isEmpty()) return redirected("cache/peaks", false);
  return standard(QStandardPaths::CacheLocation) + QStringLiteral("/peaks");
}

void redirectForTests(const QString& root) {
  testRoot() = root;
}

}  // namespace ostinel::known_folders

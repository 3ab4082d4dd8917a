#include "mixer/run_files.h"

#include <QFileInfo>
#include <algorithm>

#include "base/known_folders.h"

namespace ostinel {
namespace {

bool isInside(const QString& canonicalFile, const QString& folder) {
  const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
  return !canonicalFolder.isEmpty() && canonicalFile.startsWith(canonicalFolder + QLatin1Char('/'));
}

}  // namespace

RunJournal& RunFiles::journal() {
  if (!journal_) {
    const QString support = known_folders::applicationSupport();
    journal_ = std::make_unique<RunJournal>(support + QStringLiteral("/runs"), support);
  }
  return *journal_;
}

// Only what this run wrote itself: the takes it recorded and the files it unpacked from
// projects into the folders it made. Decided by what the run remembers doing, never by a
// file's name or folder, so a file the user loaded is never touched.
bool RunFiles::isProgramsOwnFile(const QString& path) const {
  if (ownTakes.contains(path)) return true;
  const QFileInfo info(path);
  if (info.isSymLink()) return false;  // the unpacking never writes links
  const QString file = info.canonicalFilePath();
  if (file.isEmpty()) return false;
  return std::any_of(ownFolders.begin(), ownFolders.end(),
                     [&](const QString& folder) { return isInside(file, folder); });
}

}  // namespace ostinel

/*
 * Names files for a project archive and vets names read back from one. uniqueEntryNames builds
 * each track file's entry name from baseName, loadableName and numbered, while isSafeEntryName and
 * normalizedEntryName use split to vet and tidy names found in an archive.
 */
#include "project/entry_names.h"

#include <QSet>

namespace ostinel::project {
namespace {

// Always returns at least one segment; each separator starts a new one, so "a//b" gives "a", "",
// "b" and a leading slash gives an empty first segment.
std::vector<std::string> split(const std::string& name, const std::string& separators) {
  std::vector<std::string> segments(1);
  for (const char c : name) {
    if (separators.find(c) != std::string::npos) {
      segments.emplace_back();
    } else {
      segments.back() += c;
    }
  }
  return segments;
}

QString numbered(const QString& name, int n) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString suffix = QStringLiteral("_") + QString::number(n);
  // With no dot, or only a leading one (".wav"), the suffix goes at the end: ".wav" becomes
  // ".wav_2", while "take.wav" with 2 becomes "take_2.wav".
  if (dot <= 0) return name + suffix;
  return name.left(dot) + suffix + name.mid(dot);
}

// The base name as an entry name that the loader's rules accept: a second character ':'
// reads as a drive letter ("1:23 intro.wav", "B:side.wav"), and "." or ".." as folders.
QString loadableName(const QString& base) {
  QString name = base;
  if (name.size() >= 2 && name[1] == QLatin1Char(':')) name[1] = QLatin1Char('_');
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
    name.prepend(QLatin1Char('_'));
  return name;
}

}  // namespace

QString baseName(const QString& path) {
  const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(slash + 1);
}

std::vector<std::optional<QString>> uniqueEntryNames(const std::vector<std::optional<QString>>& paths) {
  std::vector<std::optional<QString>> names;
  QSet<QString> taken{QString::fromLatin1(kDocumentEntry)};
  QHash<QString, QString> byPath;
  for (const auto& path : paths) {
    if (!path) {
      names.emplace_back();
      continue;
    }
    // A repeated path reuses its first name without reserving another.
    if (const auto it = byPath.constFind(*path); it != byPath.constEnd()) {
      names.emplace_back(*it);
      continue;
    }
    const QString base = loadableName(baseName(*path));
    QString name = base;
    // `taken` holds lowercased names, so "Take.wav" after "take.wav" becomes "Take_2.wav";
    // numbering begins at 2, from the unchanged base.
    for (int n = 2; taken.contains(name.toLower()); ++n) name = numbered(base, n);
    taken.insert(name.toLower());
    byPath.insert(*path, name);
    names.emplace_back(name);
  }
  return names;
}

bool isSafeEntryName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  for (const auto& segment : split(name, "/\\")) {
    if (segment == "..") return false;
  }
  return true;
}

std::string normalizedEntryName(const std::string& name) {
  std::string result;
  for (const auto& segment : split(name, "/")) {
    // Only '/' splits here, so a backslash stays inside its segment.
    if (segment.empty() || segment == ".") continue;
    if (!result.empty()) result += '/';
    result += segment;
  }
  return result;
}

}  // namespace ostinel::project

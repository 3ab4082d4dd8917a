/*
 * Turns a project document into the autosaved session and back. Encoding names each track's file
 * inside the document by its index under a folder that does not exist, then adds one line per
 * track with the real path. Decoding reads the document from the first line only, checks that each
 * track with a file names its own index, and puts the real path from the line after it in its
 * place.
 */
#include "mixer/session_state.h"

#include <QList>
#include <QUrl>

namespace ostinel {
namespace {

// The document names each track's file by its index inside a folder that does not exist;
// the lines after it hold the real paths.
const QString kNoFolder = QStringLiteral("/session");

// Track i is named "i", so decode can expect exactly "/session/i" for it.
QString entryOf(std::size_t index) {
  return QString::number(index);
}

}  // namespace

QByteArray encodeSession(const project::ProjectDocument& document) {
  std::vector<std::optional<QString>> entries;
  QByteArray paths;
  for (std::size_t i = 0; i < document.tracks.size(); ++i) {
    const auto& path = document.tracks[i].audioFilePath;
    entries.push_back(path ? std::optional<QString>(entryOf(i)) : std::nullopt);
    // "-" keeps line i + 1 for track i even when the track has no file. Percent-encoding keeps a
    // newline inside a path from splitting the lines.
    paths += (path ? QUrl::toPercentEncoding(*path) : QByteArray("-")) + '\n';
  }
  return QByteArray::fromStdString(project::encodeProjectDocument(document, entries)) + '\n' + paths;
}

project::ProjectDocument decodeSession(const QByteArray& bytes) {
  const QList<QByteArray> lines = bytes.split('\n');
  // Each track's file comes back as kNoFolder plus "/" plus its index.
  project::ProjectDocument document = project::decodeProjectDocument(lines.value(0).toStdString(), kNoFolder);
  for (std::size_t i = 0; i < document.tracks.size(); ++i) {
    auto& path = document.tracks[i].audioFilePath;
    if (!path) continue;
    // Past the end, value() gives an empty line, so a cut-off session throws below.
    const QByteArray line = lines.value(static_cast<qsizetype>(i) + 1);
    if (*path != kNoFolder + QLatin1Char('/') + entryOf(i) || line.isEmpty() || line == "-") {
      throw project::ProjectFormatError("Invalid session: track " + std::to_string(i + 1) + " has no file");
    }
    path = QUrl::fromPercentEncoding(line);
  }
  return document;
}

}  // namespace ostinel

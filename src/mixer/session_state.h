#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "project/project_document.h"

namespace ostinel {

// The session as the autosave keeps it: the project document, but with every track's file
// by its full path where it is now (a take, a file from disk, a file unpacked from a
// project), since nothing is packed. Encoded as the document's text, then one line per
// track with the path (percent-encoded) or "-".
QByteArray encodeSession(const project::ProjectDocument& document);
// Throws project::ProjectFormatError when `bytes` are no session.
project::ProjectDocument decodeSession(const QByteArray& bytes);

}  // namespace ostinel

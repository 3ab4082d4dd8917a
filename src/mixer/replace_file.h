#pragma once

#include <QByteArray>
#include <QString>

namespace ostinel {

class RunJournal;

// Puts new content at `target` (a user's chosen path), replacing a file there only once the
// new content is complete on disk: it is written into a new file beside the target, which the
// journal knows of for as long as it exists, then renamed over it. A failure leaves the
// target as it was and removes the new file; a kill leaves the new file to the next start.
// Throws std::runtime_error with the reason.
void writeReplacing(const QString& target, const QByteArray& bytes, RunJournal& journal);
void copyReplacing(const QString& source, const QString& target, RunJournal& journal);

}  // namespace ostinel

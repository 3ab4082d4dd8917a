#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "mixer/run_journal.h"

namespace ostinel {

// What this run wrote and must decide on at its end, shared by the takes, the project and
// the exit: the takes it recorded, the files it unpacked, and the journal that tells a later
// run of them.
class RunFiles {
 public:
  // Made on first use: a controller that records and saves nothing leaves no trace.
  RunJournal& journal();
  // The journal, when anything made it.
  RunJournal* journalIfMade() { return journal_.get(); }
  // A file this run wrote: a take it recorded, or a file it unpacked from a project.
  bool isProgramsOwnFile(const QString& path) const;

  QSet<QString> ownTakes;       // takes recorded in this run
  QSet<QString> settledTakes;   // of those, the ones a saved project holds or the musician gave up
  QStringList ownFolders;       // folders this run unpacked projects into
  QSet<QString> unpackedFiles;  // the files unpacked there, on a track or not

 private:
  std::unique_ptr<RunJournal> journal_;
};

}  // namespace ostinel

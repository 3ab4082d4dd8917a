#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

class QLockFile;

namespace ostinel {

// A take that a run which did not end cleanly left on disk.
struct RecoveredTake {
  QString path;
  int trackId = 0;      // the track it was recorded for
  QDateTime startedAt;  // local time
  std::chrono::microseconds length{0};
  bool operator==(const RecoveredTake&) const = default;
};

// What one run of the program writes that must not be lost or left lying about unnoticed:
// its takes, its temporary files, and the new files it writes beside a user's file before
// replacing it. The record lives in a folder of its own below `root` (inside the program's
// own data folder, where nothing but the program writes), under a lock held for the life
// of the run, and a clean exit removes it. A run that was killed leaves its folder with the
// lock free: the next start claims it, removes its temporary and half-written files, and
// offers its takes to the musician until each is answered. The folder is only made once
// something is recorded in it.
class RunJournal {
 public:
  explicit RunJournal(QString root);
  ~RunJournal();  // unlocks, but keeps the record: only endCleanly() removes it
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // A path in this run's own folder for a temporary file; never the same twice. Throws
  // std::runtime_error when the folder cannot be made.
  QString temporaryPath(const QString& name);
  // A take recording into `path` for the track `trackId`.
  void noteTake(int trackId, const QString& path, const QDateTime& startedAt);
  // A file about to be created beside a user's file (before it exists), and once it is
  // gone again (renamed over the user's file, or removed).
  void notePartial(const QString& path);
  void notePartialGone(const QString& path);

  // Claims the folders of earlier runs that were killed: their temporary and half-written
  // files are removed, their takes become this run's offers (headers brought up to the
  // audio on disk; takes without any audio are removed), and their folders go.
  std::vector<RecoveredTake> claimEarlierRuns();
  // The musician answered the offer of `take`: it is not offered again.
  void noteAnswered(const QString& take);

  // The run ends cleanly: its record goes.
  void endCleanly();

 private:
  void append(const QString& kind, const QStringList& fields);
  bool ensureFolder();

  QString root_;
  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  int temporaries_ = 0;
};

}  // namespace ostinel

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QLockFile;

namespace ostinel {

// A file as the file system knows it, whatever its name: a record that names a path the
// program wrote holds this too, so that a file put in its place later is never taken for it.
struct FileIdentity {
  quint64 device = 0;
  quint64 inode = 0;
  bool operator==(const FileIdentity&) const = default;
  // A regular file at `path` itself (a symbolic link is never followed); none otherwise.
  static std::optional<FileIdentity> of(const QString& path);
};

// A take that an earlier run left for the musician: a run that was killed, or one that
// ended with takes nothing saved.
struct RecoveredTake {
  QString path;
  int trackId = 0;      // the track it was recorded for, 0 ... kMaxTrackId
  QDateTime startedAt;  // local time
  std::chrono::microseconds length{0};
  bool operator==(const RecoveredTake&) const = default;
};

// What a killed run last wrote of its whole session (see RunJournal::saveSession).
struct RecoveredSession {
  QDateTime savedAt;
  QByteArray state;
};

struct EarlierRuns {
  std::vector<RecoveredTake> takes;
  std::vector<RecoveredSession> sessions;  // the newest last
};

// What one run of the program writes that must not be lost or left lying about unnoticed:
// its takes, its temporary files, the new files it writes beside a user's file before
// replacing it, and its session. The record lives in a folder of its own below `root`
// (inside the program's own data folder), under a lock held for the life of the run. A run
// that ends cleanly leaves only the takes it was told to keep; a run that was killed leaves
// its whole folder with the lock free. The next start claims such folders: it removes their
// temporary and half-written files, and offers their takes and session to the musician.
//
// The record is never trusted with anything but the program's own files: a take counts only
// where the program puts takes ("rec_" + digits + ".wav" directly in `takesFolder`), a
// half-written file only beside its target ("." + 8 hex digits + ".part"), each a regular
// file with the identity noted when the run made it. Anything else a record names is left
// alone and logged; no link is followed and no folder is removed with what is inside it.
class RunJournal {
 public:
  static constexpr int kMaxTrackId = 1023;

  RunJournal(QString root, QString takesFolder);
  ~RunJournal();  // unlocks, but keeps the record: only end() removes it
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // A path in this run's own folder for a temporary file; never the same twice. Throws
  // std::runtime_error when the folder cannot be made.
  QString temporaryPath(const QString& name);
  // A take recording into `path` for the track `trackId`, before the file exists; and its
  // identity once it does (a take without one is never touched by a later run).
  void noteTake(int trackId, const QString& path, const QDateTime& startedAt);
  void noteTakeMade(const QString& path);
  // A file about to be created beside a user's file (before it exists), once it exists, and
  // once it is gone again (renamed over the user's file, or removed).
  void notePartial(const QString& path);
  void notePartialMade(const QString& path);
  void notePartialGone(const QString& path);
  // A take of this run that nothing needs any more (saved in a project, or deleted).
  void noteTakeDone(const QString& path);

  // Where this run keeps its whole session, as the program would restore it after a kill
  // (made on first use; throws std::runtime_error when it cannot be). Write it with
  // writeSession, from any thread: a new file replaces the old only once complete, so a
  // kill leaves one or the other.
  QString sessionPath();
  static bool writeSession(const QString& path, const QByteArray& state);

  // Claims the folders of earlier runs that are no longer running: their temporary and
  // half-written files are removed, their takes become this run's offers (headers brought up
  // to the audio on disk; takes without any audio are removed), and their folders go. Takes
  // in `takesFolder` that no record names are offered too, once.
  EarlierRuns claimEarlierRuns();
  // The musician answered the offer of `take`: it is not offered again (placed on a track,
  // it is this run's take from now on: note that with noteTake).
  void noteAnswered(const QString& take);

  // The run ends: its temporary and half-written files go, and so does the record, but for
  // the takes noted and not done, which stay for the next start to offer, and the session
  // when `keepSession`.
  void end(bool keepSession = false);

 private:
  void append(const QString& kind, const QStringList& fields);
  bool ensureFolder();
  void noteMade(const QString& kind, const QString& path);

  QString root_;
  QString takesFolder_;
  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  int temporaries_ = 0;
};

}  // namespace ostinel

#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "base/work_progress.h"

namespace ostinel {

class RunJournal;

// New content for `target` (a user's chosen path), written into a new file beside it that
// replaces the target only once it is complete: the journal knows of the new file for as
// long as it exists, so a kill leaves it to the next start, and anything short of commit()
// (a failure, a cancel) removes it and leaves the target as it was. Made and committed on
// the journal's thread; the content may be written from any thread.
class PendingReplacement {
 public:
  PendingReplacement(const QString& target, RunJournal& journal);  // throws std::runtime_error
  ~PendingReplacement();
  PendingReplacement(const PendingReplacement&) = delete;
  PendingReplacement& operator=(const PendingReplacement&) = delete;

  // The new file, created empty.
  const QString& path() const { return partial_; }
  // What it will replace.
  const QString& target() const { return target_; }
  // Renames the new file over the target (whose content must be complete and synced).
  // Throws std::runtime_error; the target is then as it was.
  void commit();

  // commit(), with what the target held kept aside (a second name for the same file) until
  // dropOld() or undo(), so that a commit among several can be taken back. A target that is
  // no plain file (none, a folder) keeps nothing. Throws as commit() does.
  void commitKeepingOld();
  // After commitKeepingOld(): the target as it was, the old file back or the new one gone.
  void undo() noexcept;
  // After commitKeepingOld(): the old file's second name removed.
  void dropOld() noexcept;

 private:
  void discard();
  QString besideTarget(const char* suffix) const;

  QString target_;
  QString partial_;
  QString kept_;  // the old target's second name while a commit can be undone
  RunJournal& journal_;
  bool done_ = false;
};

// Commits every replacement, all or none: each old file stays aside until every rename has
// succeeded, and a failure puts back those already replaced (and removes the rest's new
// files) before it throws std::runtime_error with the failing target's reason.
void commitAll(const std::vector<std::unique_ptr<PendingReplacement>>& replacements);

// The same in one step, for content at hand; throws std::runtime_error with the reason.
void writeReplacing(const QString& target, const QByteArray& bytes, RunJournal& journal);

// Copies `source` into the existing file `into` (a replacement's new file for `target`,
// which failures name) block by block and syncs it; `progress` hears how far it is and
// stops it (WorkCancelled). Any thread.
void copyInto(const QString& source, const QString& into, const QString& target,
              WorkProgress* progress = nullptr);

}  // namespace ostinel

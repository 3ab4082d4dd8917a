#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

class QLockFile;

namespace ostinel::project {

// The "session_" folder of the documents folder that one load unpacks into. It is created
// exclusively, so no two loads ever share one, and while the unpacking runs it holds a
// record of every file the load writes, under a lock. A load that fails takes back exactly
// what it wrote; a run killed while it unpacked leaves a record whose lock is free, and the
// next start takes those files back. Nothing else in the folder is ever touched.
class SessionFolder {
 public:
  // Creates the documents folder when it is missing, then "session_" + `stampMs`, or the
  // next stamp that is free. Throws std::runtime_error when neither can be created.
  SessionFolder(const QString& documents, qint64 stampMs);
  ~SessionFolder();  // discards, unless kept
  SessionFolder(const SessionFolder&) = delete;
  SessionFolder& operator=(const SessionFolder&) = delete;

  const QString& path() const { return path_; }
  // Records the names (relative to the folder) before their files are written.
  void willWrite(const std::vector<std::string>& names);
  // The load succeeded: the files stay, the record goes.
  void keep();
  // The load failed: the files it wrote go, and the folder with them once it is empty.
  void discard();

 private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
  bool done_ = false;
};

// Takes back what loads of earlier runs left half unpacked (their record's lock is free).
void removeAbandonedSessions(const QString& documents);

}  // namespace ostinel::project

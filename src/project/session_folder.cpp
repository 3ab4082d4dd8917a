#include "project/session_folder.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ostinel::project {
namespace {

const QString kRecord = QStringLiteral(".ostinel-unpacking");
const QString kLock = QStringLiteral(".ostinel-unpacking.lock");

std::unique_ptr<QLockFile> lockIn(const QString& folder) {
  auto lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + kLock);
  lock->setStaleLockTime(0);  // held for as long as the unpacking runs, stale only when its run is gone
  return lock;
}

// Removes the recorded files that are still plain files, the folders the names made once
// they are empty, the record, and the folder itself once it is empty.
void takeBack(const QString& folder) {
  QFile record(folder + QLatin1Char('/') + kRecord);
  QStringList names;
  if (record.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : record.readAll().split('\n')) {
      if (!line.isEmpty()) names << QUrl::fromPercentEncoding(line);
    }
    record.close();
  }
  QDir dir(folder);
  for (const QString& name : names) {
    const QFileInfo file(dir.filePath(name));
    if (file.isFile() && !file.isSymLink()) QFile::remove(file.filePath());
    for (QString sub = QFileInfo(name).path(); sub != QStringLiteral("."); sub = QFileInfo(sub).path()) {
      if (!dir.rmdir(sub)) break;  // not empty (or not ours to begin with)
    }
  }
  record.remove();
}

}  // namespace

SessionFolder::SessionFolder(const QString& documents, qint64 stampMs) {
  if (!QDir().mkpath(documents)) throw std::runtime_error("Cannot create " + documents.toStdString());
  for (qint64 stamp = stampMs;; ++stamp) {
    const QString candidate = documents + QStringLiteral("/session_") + QString::number(stamp);
    // mkdir fails on a folder that exists: whoever created it first owns it.
    if (::mkdir(QFile::encodeName(candidate).constData(), 0777) == 0) {
      path_ = candidate;
      break;
    }
    if (errno != EEXIST) {
      throw std::runtime_error("Cannot create " + candidate.toStdString() + ": " + std::strerror(errno));
    }
  }
  lock_ = lockIn(path_);
  if (!lock_->tryLock(0)) {
    QDir().rmdir(path_);
    throw std::runtime_error("Cannot lock " + path_.toStdString());
  }
}

SessionFolder::~SessionFolder() {
  if (!done_) discard();
}

void SessionFolder::willWrite(const std::vector<std::string>& names) {
  QFile record(path_ + QLatin1Char('/') + kRecord);
  QByteArray lines;
  for (const std::string& name : names) lines += QUrl::toPercentEncoding(QString::fromStdString(name)) + '\n';
  if (!record.open(QIODevice::WriteOnly | QIODevice::Append) || record.write(lines) != lines.size() ||
      !record.flush()) {
    throw std::runtime_error("Cannot write in " + path_.toStdString() + ": " +
                             record.errorString().toStdString());
  }
}

void SessionFolder::keep() {
  if (done_) return;
  done_ = true;
  QFile::remove(path_ + QLatin1Char('/') + kRecord);
  lock_->unlock();
}

void SessionFolder::discard() {
  if (done_) return;
  done_ = true;
  takeBack(path_);
  lock_->unlock();
  QDir().rmdir(path_);
}

void removeAbandonedSessions(const QString& documents) {
  const QDir dir(documents);
  for (const QString& name :
       dir.entryList({QStringLiteral("session_*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString folder = dir.filePath(name);
    if (!QFileInfo::exists(folder + QLatin1Char('/') + kRecord)) continue;
    const auto lock = lockIn(folder);
    if (!lock->tryLock(0)) continue;  // a running load, maybe of another copy of the program
    takeBack(folder);
    lock->unlock();
    QDir().rmdir(folder);
  }
}

}  // namespace ostinel::project

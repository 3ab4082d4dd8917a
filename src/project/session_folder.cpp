#include "project/session_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/log.h"

namespace ostinel::project {
namespace {

const log::Logger kLog("ProjectService");
const QString kRecord = QStringLiteral(".ostinel-unpacking");
const QString kLock = QStringLiteral(".ostinel-unpacking.lock");
// A record lists the entries of one archive; anything larger is not one of ours.
constexpr qint64 kMaxRecordSize = 16 << 20;

std::unique_ptr<QLockFile> lockIn(const QString& folder) {
  auto lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + kLock);
  lock->setStaleLockTime(0);  // held for as long as the unpacking runs, stale only when its run is gone
  return lock;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A folder entered without following a symbolic link (the link itself is refused).
Fd openFolderAt(int at, const char* name) {
  return Fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The parts of a recorded name, or none when it could point anywhere but below the folder.
std::optional<QStringList> partsOf(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return std::nullopt;
  const QStringList parts = name.split(QLatin1Char('/'));
  for (const QString& part : parts) {
    if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..") ||
        part.contains(QChar(0)))
      return std::nullopt;
  }
  return parts;
}

// Removes the recorded file when it is a plain file that lies below `root` by real folders
// only, then the folders its name made once they are empty. Anything else stays. False when
// the name is not one the unpacking could have written.
bool removeRecorded(int root, const QString& name) {
  const auto parts = partsOf(name);
  if (!parts) return false;
  std::vector<Fd> folders;  // folders[i] is the folder of parts[i + 1]
  int at = root;
  for (qsizetype i = 0; i + 1 < parts->size(); ++i) {
    Fd sub = openFolderAt(at, QFile::encodeName((*parts)[i]).constData());
    if (!sub) return errno == ENOENT;  // gone already is fine; a link or a file is not ours
    at = sub.get();
    folders.push_back(std::move(sub));
  }
  const QByteArray file = QFile::encodeName(parts->last());
  struct stat info {};
  if (::fstatat(at, file.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(info.st_mode)) return false;
    ::unlinkat(at, file.constData(), 0);
  }
  // The folders the name made, innermost first, each once it is empty.
  for (qsizetype i = parts->size() - 2; i >= 0; --i) {
    const int parent = i == 0 ? root : folders[static_cast<std::size_t>(i - 1)].get();
    if (::unlinkat(parent, QFile::encodeName((*parts)[i]).constData(), AT_REMOVEDIR) != 0) break;
  }
  return true;
}

QStringList readRecord(int folder) {
  Fd record(::openat(folder, QFile::encodeName(kRecord).constData(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!record || ::fstat(record.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxRecordSize)
    return {};
  QFile file;
  if (!file.open(record.get(), QIODevice::ReadOnly)) return {};
  QStringList names;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (!line.isEmpty()) names << QUrl::fromPercentEncoding(line);
  }
  return names;
}

// Removes the recorded files, the folders their names made once they are empty, and the
// record (the caller removes the session folder once it is empty). A name that could lead
// anywhere else is left alone and logged.
void takeBack(const QString& folder) {
  const Fd dir(
      ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return;
  for (const QString& name : readRecord(dir.get())) {
    if (!removeRecorded(dir.get(), name)) {
      kLog.warning("Ignored '" + name.toStdString() + "' in the unpacking record of " + folder.toStdString() +
                   ": not a file this program unpacked there");
    }
  }
  ::unlinkat(dir.get(), QFile::encodeName(kRecord).constData(), 0);
}

// Whether `path` itself (not what a link leads to) is of `type`.
bool isReal(const QString& path, mode_t type) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & S_IFMT) == type;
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
  // A "session_" that is a link leads to someone else's folder: it is never entered.
  for (const QString& name :
       dir.entryList({QStringLiteral("session_*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
    const QString folder = dir.filePath(name);
    if (!isReal(folder, S_IFDIR) || !isReal(folder + QLatin1Char('/') + kRecord, S_IFREG)) continue;
    const auto lock = lockIn(folder);
    if (!lock->tryLock(0)) continue;  // a running load, maybe of another copy of the program
    takeBack(folder);
    lock->unlock();
    QDir().rmdir(folder);
  }
}

}  // namespace ostinel::project

#include "mixer/run_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <map>
#include <stdexcept>

#include "base/log.h"
#include "dsp/little_endian.h"
#include "dsp/wav_format.h"

namespace ostinel {
namespace {

const log::Logger kLog("RunJournal");

const QString kLockName = QStringLiteral("lock");
const QString kRecordName = QStringLiteral("journal");
const QString kSessionName = QStringLiteral("session");
const QString kSessionNewName = QStringLiteral("session.new");
// Below the root, beside the runs' folders: the takes the musician answered, so that a take
// no record names any more is not offered twice.
const QString kAnsweredName = QStringLiteral("answered");
// A record is a few lines per take or save; anything far larger is no record of ours.
constexpr qint64 kMaxRecordBytes = 4 << 20;
constexpr qint64 kMaxSessionBytes = 16 << 20;

std::unique_ptr<QLockFile> lockOf(const QString& folder) {
  auto lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + kLockName);
  lock->setStaleLockTime(0);  // stale only once the run holding it is gone, however long it runs
  return lock;
}

QByteArray encode(const QString& field) {
  return QUrl::toPercentEncoding(field);
}

// One write of a whole line, straight to the kernel: a kill never leaves half of one.
void appendLine(const QString& record, const QString& kind, const QStringList& fields) {
  QByteArray line = kind.toLatin1();
  for (const QString& field : fields) line += ' ' + encode(field);
  line += '\n';
  QFile file(record);
  if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) file.write(line);
}

// One line of a record: its kind, then the fields.
struct Line {
  QString kind;
  QStringList fields;
};

// The whole of a small regular file, never through a link; none when it is anything else.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  QFile file;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  return file.read(limit);
}

std::vector<Line> readRecord(const QString& path) {
  std::vector<Line> lines;
  const std::optional<QByteArray> text = readSmallFile(path, kMaxRecordBytes);
  if (!text) return lines;
  for (const QByteArray& raw : text->split('\n')) {
    const QList<QByteArray> parts = raw.split(' ');
    if (parts.size() < 2) continue;  // an empty line, or one cut short by the kill
    Line line{QString::fromLatin1(parts[0]), {}};
    for (qsizetype i = 1; i < parts.size(); ++i) line.fields << QUrl::fromPercentEncoding(parts[i]);
    lines.push_back(line);
  }
  return lines;
}

std::optional<FileIdentity> identityFrom(const QString& device, const QString& inode) {
  bool deviceOk = false;
  bool inodeOk = false;
  const FileIdentity identity{device.toULongLong(&deviceOk), inode.toULongLong(&inodeOk)};
  if (!deviceOk || !inodeOk) return std::nullopt;
  return identity;
}

QStringList identityFields(const FileIdentity& identity) {
  return {QString::number(identity.device), QString::number(identity.inode)};
}

int boundedTrackId(const QString& field) {
  bool ok = false;
  const int id = field.toInt(&ok);
  return ok && id >= 0 && id <= RunJournal::kMaxTrackId ? id : 0;
}

bool isTakeName(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^rec_[0-9]{1,19}\\.wav$"));
  return pattern.match(name).hasMatch();
}

bool isPartialName(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^.+\\.[0-9a-f]{8}\\.part$"));
  return pattern.match(name).hasMatch();
}

// A take's path as the program forms it: directly in `takesFolder`, by the takes' pattern.
bool isTakePath(const QString& path, const QString& takesFolder) {
  const QFileInfo info(path);
  return info.isAbsolute() && QDir::cleanPath(info.path()) == QDir::cleanPath(takesFolder) &&
         isTakeName(info.fileName()) && QDir::cleanPath(path) == path;
}

// The audio frames a take's header may claim: all whole frames on disk. None when the file
// is no take as the program writes them (a canonical header, 16-bit PCM, data to the end).
struct TakeLayout {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t declared = 0;  // the data size the header holds now
  std::uint64_t onDisk = 0;    // whole frames' bytes after the header, as far as a header can say
};

std::optional<TakeLayout> takeLayout(QFile& file) {
  const QByteArray head = file.read(static_cast<qint64>(dsp::kWavHeaderSize));
  if (head.size() != static_cast<qsizetype>(dsp::kWavHeaderSize)) return std::nullopt;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(head.constData()),
                                            static_cast<std::size_t>(head.size()));
  if (!dsp::le::hasTag(bytes, 0, "RIFF") || !dsp::le::hasTag(bytes, 8, "WAVE") ||
      !dsp::le::hasTag(bytes, 36, "data") || dsp::le::u16(bytes, 20) != 1 || dsp::le::u16(bytes, 34) != 16) {
    return std::nullopt;
  }
  TakeLayout layout{dsp::le::u16(bytes, 22), dsp::le::u32(bytes, 24), dsp::le::u32(bytes, 40), 0};
  if (layout.channels == 0 || layout.rate == 0) return std::nullopt;
  const std::uint64_t frameBytes = layout.channels * 2u;
  const std::uint64_t onDisk = static_cast<std::uint64_t>(file.size()) - dsp::kWavHeaderSize;
  layout.onDisk =
      std::min<std::uint64_t>(onDisk - onDisk % frameBytes, 0xFFFFFFFFull - 36 - 1) / frameBytes * frameBytes;
  return layout;
}

std::chrono::microseconds lengthOf(const TakeLayout& layout, std::uint64_t dataBytes) {
  const std::uint64_t frames = dataBytes / (layout.channels * 2u);
  return std::chrono::microseconds(static_cast<long long>(frames * 1'000'000 / layout.rate));
}

// Brings the header of a take of ours cut short by the kill up to the whole frames on disk
// (it is refreshed only every half second while recording); answers the take's length, none
// when the file is no take as the program writes them.
std::optional<std::chrono::microseconds> repairTake(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return std::nullopt;
  const std::optional<TakeLayout> layout = takeLayout(file);
  if (!layout) return std::nullopt;
  if (layout->onDisk != layout->declared) {
    const auto header =
        dsp::canonicalWavHeader(static_cast<std::uint32_t>(layout->onDisk), layout->rate, layout->channels);
    if (file.seek(0))
      file.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
  }
  return lengthOf(*layout, layout->onDisk);
}

// The length a file that looks like a take claims, read only: a file no record vouches for
// is never written to.
std::optional<std::chrono::microseconds> claimedLength(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const std::optional<TakeLayout> layout = takeLayout(file);
  if (!layout) return std::nullopt;
  return lengthOf(*layout, std::min<std::uint64_t>(layout->declared, layout->onDisk));
}

// The runs' folders below `root` themselves: a link named like one is never followed.
QStringList runFolders(const QString& root) {
  static const QRegularExpression pattern(QStringLiteral("^run_[0-9]+_[0-9]+(_[0-9]+)?$"));
  QStringList folders;
  const QDir dir(root);
  for (const QString& name :
       dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden)) {
    if (pattern.match(name).hasMatch()) folders << dir.filePath(name);
  }
  return folders;
}

// Removes what a run's folder holds of the run's own making (its record, lock, session and
// temporaries: plain files, or links, which go without their targets), then the folder once
// empty. Never recursive: whatever else is there stays, and so does the folder.
void removeRunFolder(const QString& folder) {
  QDir dir(folder);
  for (const QString& name :
       dir.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
    const bool ours = name == kRecordName || name == kLockName || name == kSessionName ||
                      name == kSessionNewName || name.startsWith(QStringLiteral("tmp"));
    if (ours) ::unlink(QFile::encodeName(dir.filePath(name)).constData());
  }
  if (!dir.rmdir(folder) && QFileInfo(folder).isDir())
    kLog.warning("Left in place, not empty: " + folder.toStdString());
}

// The takes the musician answered, as path and identity: answered once, never offered again.
QSet<QString> answeredTakes(const QString& root) {
  QSet<QString> answered;
  for (const Line& line : readRecord(root + QLatin1Char('/') + kAnsweredName)) {
    if (line.kind != QStringLiteral("answered") || line.fields.size() != 3) continue;
    const auto identity = identityFrom(line.fields[0], line.fields[1]);
    if (identity && FileIdentity::of(line.fields[2]) == identity) answered.insert(line.fields[2]);
  }
  return answered;
}

void ignored(const QString& what, const QString& path) {
  kLog.warning("Ignored " + what.toStdString() + " that is not the program's own: " + path.toStdString());
}

}  // namespace

std::optional<FileIdentity> FileIdentity::of(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

RunJournal::RunJournal(QString root, QString takesFolder)
    : root_(std::move(root)), takesFolder_(std::move(takesFolder)) {}

RunJournal::~RunJournal() {
  if (lock_) lock_->unlock();
}

bool RunJournal::ensureFolder() {
  if (lock_) return true;
  if (!QDir().mkpath(root_)) return false;
  const QString name = QStringLiteral("run_%1_%2")
                           .arg(QDateTime::currentMSecsSinceEpoch())
                           .arg(QCoreApplication::applicationPid());
  const QDir dir(root_);
  for (int n = 0; folder_.isEmpty(); ++n) {
    if (n > 100) return false;
    const QString candidate = n == 0 ? name : name + QStringLiteral("_%1").arg(n);
    if (dir.mkdir(candidate)) folder_ = dir.filePath(candidate);  // fails where one exists
  }
  auto lock = lockOf(folder_);
  if (!lock->tryLock(0)) return false;
  lock_ = std::move(lock);
  return true;
}

void RunJournal::append(const QString& kind, const QStringList& fields) {
  if (!ensureFolder()) return;  // a record that cannot be kept only costs the recovery
  appendLine(folder_ + QLatin1Char('/') + kRecordName, kind, fields);
}

QString RunJournal::temporaryPath(const QString& name) {
  if (!ensureFolder()) throw std::runtime_error("Cannot create the working folder in " + root_.toStdString());
  return folder_ + QStringLiteral("/tmp%1_").arg(++temporaries_) + name;
}

void RunJournal::noteTake(int trackId, const QString& path, const QDateTime& startedAt) {
  append(QStringLiteral("take"),
         {QString::number(trackId), QString::number(startedAt.toMSecsSinceEpoch()), path});
}

void RunJournal::noteMade(const QString& kind, const QString& path) {
  const std::optional<FileIdentity> identity = FileIdentity::of(path);
  if (identity) append(kind, identityFields(*identity) << path);
}

void RunJournal::noteTakeMade(const QString& path) {
  noteMade(QStringLiteral("made"), path);
}

void RunJournal::notePartial(const QString& path) {
  append(QStringLiteral("partial"), {path});
}

void RunJournal::notePartialMade(const QString& path) {
  noteMade(QStringLiteral("partmade"), path);
}

void RunJournal::notePartialGone(const QString& path) {
  append(QStringLiteral("gone"), {path});
}

void RunJournal::noteTakeDone(const QString& path) {
  append(QStringLiteral("done"), {path});
}

void RunJournal::noteAnswered(const QString& take) {
  append(QStringLiteral("answered"), {take});
  const std::optional<FileIdentity> identity = FileIdentity::of(take);
  if (!identity || !QDir().mkpath(root_)) return;
  appendLine(root_ + QLatin1Char('/') + kAnsweredName, QStringLiteral("answered"),
             identityFields(*identity) << take);
}

QString RunJournal::sessionPath() {
  if (!ensureFolder()) throw std::runtime_error("Cannot create the working folder in " + root_.toStdString());
  return folder_ + QLatin1Char('/') + kSessionName;
}

bool RunJournal::writeSession(const QString& path, const QByteArray& state) {
  const QString fresh = QFileInfo(path).path() + QLatin1Char('/') + kSessionNewName;
  QFile file(fresh);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const bool written = file.write(state) == state.size() && file.flush() && ::fsync(file.handle()) == 0;
  file.close();
  return written && ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
}

EarlierRuns RunJournal::claimEarlierRuns() {
  EarlierRuns found;
  QSet<QString> named;  // every take a record names, offered or not
  for (const QString& folder : runFolders(root_)) {
    const QString record = folder + QLatin1Char('/') + kRecordName;
    const auto claim = folder == folder_ ? nullptr : lockOf(folder);
    if (!claim || !claim->tryLock(0)) {
      // This run's own, or a run still going (another copy of the program): its takes are
      // its own.
      for (const Line& line : readRecord(record)) {
        const bool take = (line.kind == QStringLiteral("take") && line.fields.size() == 3) ||
                          (line.kind == QStringLiteral("offer") && line.fields.size() == 5);
        if (take) named.insert(line.fields[2]);
      }
      continue;
    }

    struct Take {
      RecoveredTake offer;
      std::optional<FileIdentity> identity;
    };
    std::map<QString, Take> takes;  // by path, in the order of the record's lines
    std::vector<QString> order;
    const auto noteOrder = [&order](const QString& path) {
      if (std::find(order.begin(), order.end(), path) == order.end()) order.push_back(path);
    };
    std::map<QString, std::optional<FileIdentity>> partials;
    for (const Line& line : readRecord(record)) {
      const QStringList& f = line.fields;
      if (line.kind == QStringLiteral("take") && f.size() == 3) {
        named.insert(f[2]);
        noteOrder(f[2]);
        takes[f[2]] =
            Take{{f[2], boundedTrackId(f[0]), QDateTime::fromMSecsSinceEpoch(f[1].toLongLong()), {}}, {}};
      } else if (line.kind == QStringLiteral("offer") && f.size() == 5) {
        named.insert(f[2]);
        noteOrder(f[2]);
        takes[f[2]] =
            Take{{f[2], boundedTrackId(f[0]), QDateTime::fromMSecsSinceEpoch(f[1].toLongLong()), {}},
                 identityFrom(f[3], f[4])};
      } else if (line.kind == QStringLiteral("made") && f.size() == 3) {
        if (const auto it = takes.find(f[2]); it != takes.end())
          it->second.identity = identityFrom(f[0], f[1]);
      } else if ((line.kind == QStringLiteral("answered") || line.kind == QStringLiteral("done")) &&
                 f.size() == 1) {
        takes.erase(f[0]);
      } else if (line.kind == QStringLiteral("partial") && f.size() == 1) {
        partials[f[0]] = std::nullopt;
      } else if (line.kind == QStringLiteral("partmade") && f.size() == 3) {
        if (const auto it = partials.find(f[2]); it != partials.end()) it->second = identityFrom(f[0], f[1]);
      } else if (line.kind == QStringLiteral("gone") && f.size() == 1) {
        partials.erase(f[0]);
      }
    }
    for (const auto& [partial, identity] : partials) {
      // Only the very file the run made, under the name it gave it; never a user's file.
      if (!identity || !isPartialName(QFileInfo(partial).fileName()) ||
          FileIdentity::of(partial) != identity) {
        if (QFileInfo::exists(partial) || QFileInfo(partial).isSymLink())
          ignored("a half-written file", partial);
        continue;
      }
      if (::unlink(QFile::encodeName(partial).constData()) == 0)
        kLog.info("Removed half-written file: " + partial.toStdString());
    }
    for (const QString& path : order) {
      const auto it = takes.find(path);
      if (it == takes.end()) continue;
      const std::optional<FileIdentity> identity = FileIdentity::of(path);
      if (!identity) continue;  // gone since
      if (!isTakePath(path, takesFolder_) || it->second.identity != identity) {
        ignored("a take", path);
        continue;
      }
      const auto length = repairTake(path);
      if (!length) {
        ignored("a take", path);
        continue;
      }
      if (length->count() == 0) {
        ::unlink(QFile::encodeName(path).constData());  // ours, and killed before any sound reached it
        continue;
      }
      RecoveredTake take = it->second.offer;
      take.length = *length;
      append(QStringLiteral("offer"),
             QStringList{QString::number(take.trackId), QString::number(take.startedAt.toMSecsSinceEpoch()),
                         take.path}
                 << identityFields(*identity));
      found.takes.push_back(take);
    }
    const QString session = folder + QLatin1Char('/') + kSessionName;
    if (const auto state = readSmallFile(session, kMaxSessionBytes)) {
      found.sessions.push_back({QFileInfo(session).lastModified(), *state});
    }
    claim->unlock();
    removeRunFolder(folder);
  }

  // Takes in the takes' folder that no record names (left by a version of the program that
  // kept no record, or whose record was lost) are offered once, as they are: nothing vouches
  // that they are ours, so nothing of them is changed.
  const QSet<QString> answered = answeredTakes(root_);
  const QDir takesDir(takesFolder_);
  for (const QString& name : takesDir.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
    const QString path = takesDir.filePath(name);
    if (!isTakeName(name) || named.contains(path) || answered.contains(path)) continue;
    const std::optional<FileIdentity> identity = FileIdentity::of(path);
    const auto length = claimedLength(path);
    if (!identity || !length || length->count() == 0) continue;
    const qint64 stamp = name.mid(4, name.size() - 8).toLongLong();
    const RecoveredTake take{path, 0, QDateTime::fromMSecsSinceEpoch(stamp), *length};
    append(QStringLiteral("offer"),
           QStringList{QStringLiteral("0"), QString::number(stamp), path} << identityFields(*identity));
    found.takes.push_back(take);
  }
  std::sort(found.sessions.begin(), found.sessions.end(),
            [](const RecoveredSession& a, const RecoveredSession& b) { return a.savedAt < b.savedAt; });
  return found;
}

void RunJournal::end(bool keepSession) {
  if (!lock_) return;
  QSet<QString> live;  // takes noted and not done
  QSet<QString> partials;
  for (const Line& line : readRecord(folder_ + QLatin1Char('/') + kRecordName)) {
    const QStringList& f = line.fields;
    if ((line.kind == QStringLiteral("take") && f.size() == 3) ||
        (line.kind == QStringLiteral("offer") && f.size() == 5)) {
      live.insert(f[2]);
    } else if ((line.kind == QStringLiteral("answered") || line.kind == QStringLiteral("done")) &&
               f.size() == 1) {
      live.remove(f[0]);
    } else if (line.kind == QStringLiteral("partial") && f.size() == 1) {
      partials.insert(f[0]);
    } else if (line.kind == QStringLiteral("gone") && f.size() == 1) {
      partials.remove(f[0]);
    }
  }
  // Half-written files of a save or an export that the exit cut short: this run made them.
  for (const QString& partial : partials) {
    if (isPartialName(QFileInfo(partial).fileName()) && FileIdentity::of(partial))
      ::unlink(QFile::encodeName(partial).constData());
    notePartialGone(partial);
  }
  const bool takesLeft = std::any_of(live.begin(), live.end(),
                                     [](const QString& take) { return FileIdentity::of(take).has_value(); });
  if (!keepSession) {
    ::unlink(QFile::encodeName(folder_ + QLatin1Char('/') + kSessionName).constData());
  }
  lock_->unlock();
  lock_.reset();
  if (!takesLeft && !keepSession) {
    removeRunFolder(folder_);
  } else {
    // Left for the next start, which claims it as it claims a killed run's.
    for (const QString& name : QDir(folder_).entryList({QStringLiteral("tmp*")}, QDir::Files | QDir::System))
      ::unlink(QFile::encodeName(folder_ + QLatin1Char('/') + name).constData());
  }
  folder_.clear();
}

}  // namespace ostinel

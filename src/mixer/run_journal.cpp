#include "mixer/run_journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QUrl>
#include <map>
#include <stdexcept>

#include "dsp/little_endian.h"
#include "dsp/wav_format.h"

namespace ostinel {
namespace {

const QString kLockName = QStringLiteral("lock");
const QString kRecordName = QStringLiteral("journal");

std::unique_ptr<QLockFile> lockOf(const QString& folder) {
  auto lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + kLockName);
  lock->setStaleLockTime(0);  // stale only once the run holding it is gone, however long it runs
  return lock;
}

QByteArray encode(const QString& field) {
  return QUrl::toPercentEncoding(field);
}

// One line of a record: its kind, then the fields.
struct Line {
  QString kind;
  QStringList fields;
};

std::vector<Line> readRecord(const QString& folder) {
  std::vector<Line> lines;
  QFile file(folder + QLatin1Char('/') + kRecordName);
  if (!file.open(QIODevice::ReadOnly)) return lines;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QList<QByteArray> parts = raw.split(' ');
    if (parts.size() < 2) continue;  // an empty line, or one cut short by the kill
    Line line{QString::fromLatin1(parts[0]), {}};
    for (qsizetype i = 1; i < parts.size(); ++i) line.fields << QUrl::fromPercentEncoding(parts[i]);
    lines.push_back(line);
  }
  return lines;
}

// Brings the header of a take cut short by the kill up to the whole frames on disk (it is
// refreshed only every half second while recording); answers the take's length, none when
// the file is no take of ours.
std::optional<std::chrono::microseconds> repairTake(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return std::nullopt;
  const QByteArray head = file.read(static_cast<qint64>(dsp::kWavHeaderSize));
  if (head.size() != static_cast<qsizetype>(dsp::kWavHeaderSize)) return std::nullopt;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(head.constData()),
                                            static_cast<std::size_t>(head.size()));
  if (!dsp::le::hasTag(bytes, 0, "RIFF") || !dsp::le::hasTag(bytes, 8, "WAVE") ||
      !dsp::le::hasTag(bytes, 36, "data") || dsp::le::u16(bytes, 20) != 1 || dsp::le::u16(bytes, 34) != 16) {
    return std::nullopt;
  }
  const std::uint16_t channels = dsp::le::u16(bytes, 22);
  const std::uint32_t rate = dsp::le::u32(bytes, 24);
  if (channels == 0 || rate == 0) return std::nullopt;
  const std::uint64_t frameBytes = channels * 2u;
  const std::uint64_t onDisk = static_cast<std::uint64_t>(file.size()) - dsp::kWavHeaderSize;
  const std::uint64_t data =
      std::min<std::uint64_t>(onDisk - onDisk % frameBytes, 0xFFFFFFFFull - 36 - 1) / frameBytes * frameBytes;
  if (data != dsp::le::u32(bytes, 40)) {
    const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(data), rate, channels);
    if (file.seek(0))
      file.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
  }
  return std::chrono::microseconds(static_cast<long long>(data / frameBytes * 1'000'000 / rate));
}

}  // namespace

RunJournal::RunJournal(QString root) : root_(std::move(root)) {}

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
  QByteArray line = kind.toLatin1();
  for (const QString& field : fields) line += ' ' + encode(field);
  line += '\n';
  QFile file(folder_ + QLatin1Char('/') + kRecordName);
  // One write of a whole line, straight to the kernel: a kill never leaves half of one.
  if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) file.write(line);
}

QString RunJournal::temporaryPath(const QString& name) {
  if (!ensureFolder()) throw std::runtime_error("Cannot create the working folder in " + root_.toStdString());
  return folder_ + QStringLiteral("/tmp%1_").arg(++temporaries_) + name;
}

void RunJournal::noteTake(int trackId, const QString& path, const QDateTime& startedAt) {
  append(QStringLiteral("take"),
         {QString::number(trackId), QString::number(startedAt.toMSecsSinceEpoch()), path});
}

void RunJournal::notePartial(const QString& path) {
  append(QStringLiteral("partial"), {path});
}

void RunJournal::notePartialGone(const QString& path) {
  append(QStringLiteral("gone"), {path});
}

void RunJournal::noteAnswered(const QString& take) {
  append(QStringLiteral("answered"), {take});
}

std::vector<RecoveredTake> RunJournal::claimEarlierRuns() {
  std::vector<RecoveredTake> offers;
  const QDir dir(root_);
  for (const QString& name : dir.entryList({QStringLiteral("run_*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString folder = dir.filePath(name);
    if (folder == folder_) continue;
    const auto claim = lockOf(folder);
    if (!claim->tryLock(0)) continue;  // a run still going (another copy of the program)

    std::map<QString, RecoveredTake> takes;  // by path, in the order of the record's lines
    std::vector<QString> order;
    QSet<QString> partials;
    for (const Line& line : readRecord(folder)) {
      if ((line.kind == QStringLiteral("take") || line.kind == QStringLiteral("offer")) &&
          line.fields.size() == 3) {
        const QString& path = line.fields[2];
        if (!takes.count(path)) order.push_back(path);
        takes[path] = RecoveredTake{
            path, line.fields[0].toInt(), QDateTime::fromMSecsSinceEpoch(line.fields[1].toLongLong()), {}};
      } else if (line.kind == QStringLiteral("answered") && line.fields.size() == 1) {
        takes.erase(line.fields[0]);
      } else if (line.kind == QStringLiteral("partial") && line.fields.size() == 1) {
        partials.insert(line.fields[0]);
      } else if (line.kind == QStringLiteral("gone") && line.fields.size() == 1) {
        partials.remove(line.fields[0]);
      }
    }
    for (const QString& partial : partials) {
      const QFileInfo info(partial);
      if (info.isFile() && !info.isSymLink()) QFile::remove(partial);
    }
    for (const QString& path : order) {
      const auto it = takes.find(path);
      if (it == takes.end() || !QFileInfo(path).isFile()) continue;
      const auto length = repairTake(path);
      if (!length) continue;  // not a take as the program writes them: left alone
      if (length->count() == 0) {
        QFile::remove(path);  // killed before any sound reached it
        continue;
      }
      RecoveredTake take = it->second;
      take.length = *length;
      append(QStringLiteral("offer"),
             {QString::number(take.trackId), QString::number(take.startedAt.toMSecsSinceEpoch()), take.path});
      offers.push_back(take);
    }
    // Everything left in the folder is the dead run's own: its record, lock and temporaries.
    claim->unlock();
    QDir(folder).removeRecursively();
  }
  return offers;
}

void RunJournal::endCleanly() {
  if (!lock_) return;
  lock_->unlock();
  lock_.reset();
  QDir(folder_).removeRecursively();
  folder_.clear();
}

}  // namespace ostinel

/*
 * Replaces a file by writing new content into a randomly named file beside it and renaming that
 * over the target only once the content is complete and synced. The journal learns of each side
 * file before it exists and hears when it is gone, so a killed run's leftovers can be traced.
 * PendingReplacement makes the empty side file, and writeReplacing or copyInto fills it. commit()
 * renames it over the target, while commitKeepingOld() also keeps the old file under a second name
 * so commitAll can take back earlier commits when a later one fails.
 */
#include "mixer/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/copy_blocks.h"
#include "mixer/run_journal.h"

namespace ostinel {
namespace {

[[noreturn]] void fail(const QString& what, int error) {
  throw std::runtime_error("Cannot write " + what.toStdString() + ": " + std::strerror(error));
}

// write may take fewer bytes than asked, so the loop advances past what it took: 10000 bytes with
// 4096 taken leaves 5904 for the next call. EINTR retries without advancing.
void writeAll(int fd, const char* data, qint64 size, const QString& target) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<std::size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(target, errno);
    data += n;
    size -= n;
  }
}

// Closes in its destructor unless close() already set fd to -1, so a throw between open and close
// leaks nothing.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // Closes it, reporting what closing (the last write back) says.
  void close(const QString& target) {
    const int result = ::close(fd);
    fd = -1;
    if (result != 0) fail(target, errno);
  }
};

Descriptor openForWriting(const QString& path, const QString& target) {
  // Without O_CREAT the file must already exist, as the constructor made it; otherwise open fails.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) fail(target, errno);
  return Descriptor{fd};
}

}  // namespace

PendingReplacement::PendingReplacement(const QString& chosen, RunJournal& journal) : journal_(journal) {
  // A link chosen as the target stays a link: its file gets the content.
  const QFileInfo info(chosen);
  target_ = info.isSymLink() && !info.symLinkTarget().isEmpty() ? info.symLinkTarget() : chosen;
  // A name clash (EEXIST) draws a new random name, up to 11 tries in all; any other error fails at
  // once.
  for (int attempt = 0;; ++attempt) {
    partial_ = besideTarget("part");
    journal_.notePartial(partial_);  // known before it exists, so a kill never leaves it unknown
    const int fd =
        ::open(QFile::encodeName(partial_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      journal_.notePartialMade(partial_);  // the very file: a later run removes no other
      return;
    }
    const int error = errno;
    journal_.notePartialGone(partial_);  // not ours: it was never made, or someone else's
    if (error != EEXIST || attempt >= 10) fail(target_, error);
  }
}

QString PendingReplacement::besideTarget(const char* suffix) const {
  // Eight zero-padded hex digits, so a draw of 255 gives "<target>.000000ff.part".
  return target_ + QStringLiteral(".%1.%2")
                       .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                       .arg(QLatin1String(suffix));
}

PendingReplacement::~PendingReplacement() {
  if (!done_) discard();
}

void PendingReplacement::discard() {
  // Set before unlinking so the destructor never discards a second time.
  done_ = true;
  ::unlink(QFile::encodeName(partial_).constData());
  journal_.notePartialGone(partial_);
}

void PendingReplacement::commit() {
  // On failure the side file is removed, so the target keeps its old content.
  if (::rename(QFile::encodeName(partial_).constData(), QFile::encodeName(target_).constData()) != 0) {
    const int error = errno;
    discard();
    fail(target_, error);
  }
  done_ = true;
  journal_.notePartialGone(partial_);
}

void PendingReplacement::commitKeepingOld() {
  if (QFileInfo(target_).isFile()) {
    // A hard link costs nothing and leaves the target in place; where the file system has
    // none, a copy. Either is known to the journal, so a kill leaves no stray file: the
    // target then still holds the old content or the new.
    kept_ = besideTarget("old");
    journal_.notePartial(kept_);
    const QByteArray from = QFile::encodeName(target_);
    const QByteArray to = QFile::encodeName(kept_);
    // A failed link falls back to a copy, and when errno ends up zero the error is reported as
    // EIO.
    if (::link(from.constData(), to.constData()) != 0 && !QFile::copy(target_, kept_)) {
      const int error = errno != 0 ? errno : EIO;
      journal_.notePartialGone(kept_);
      kept_.clear();
      discard();
      fail(target_, error);
    }
    journal_.notePartialMade(kept_);
  }
  try {
    commit();
  } catch (...) {
    // Nothing was replaced, so the kept second name serves no undo and goes.
    dropOld();
    throw;
  }
}

void PendingReplacement::undo() noexcept {
  // No kept name means the target held no plain file, so taking back the commit removes the new
  // one.
  if (kept_.isEmpty()) {
    ::unlink(QFile::encodeName(target_).constData());
    return;
  }
  ::rename(QFile::encodeName(kept_).constData(), QFile::encodeName(target_).constData());
  journal_.notePartialGone(kept_);
  kept_.clear();
}

void PendingReplacement::dropOld() noexcept {
  if (kept_.isEmpty()) return;
  ::unlink(QFile::encodeName(kept_).constData());
  journal_.notePartialGone(kept_);
  kept_.clear();
}

// done counts the commits that succeeded. The failing one has already discarded its side file, and
// the ones after it never ran, so their destructors remove theirs.
void commitAll(const std::vector<std::unique_ptr<PendingReplacement>>& replacements) {
  std::size_t done = 0;
  try {
    for (; done < replacements.size(); ++done) replacements[done]->commitKeepingOld();
  } catch (...) {
    while (done > 0) replacements[--done]->undo();
    throw;
  }
  // Old names are dropped only after every rename has succeeded, so until then any of them can be
  // restored.
  for (const auto& replacement : replacements) replacement->dropOld();
}

void writeReplacing(const QString& target, const QByteArray& bytes, RunJournal& journal) {
  PendingReplacement replacement(target, journal);
  // If a write throws, out closes the descriptor and the replacement's destructor removes the side
  // file.
  Descriptor out = openForWriting(replacement.path(), target);
  writeAll(out.fd, bytes.constData(), bytes.size(), target);
  // Synced before the rename, so the target never names content that is not yet on disk.
  if (::fsync(out.fd) != 0) fail(target, errno);
  out.close(target);
  replacement.commit();
}

void copyInto(const QString& source, const QString& into, const QString& target, WorkProgress* progress) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Cannot read " + source.toStdString() + ": " + in.errorString().toStdString());
  }
  QFile out(into);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw std::runtime_error("Cannot write " + target.toStdString() + ": " + out.errorString().toStdString());
  }
  copyBlocks(in, source, out, target, progress);
  if (!out.flush()) {
    throw std::runtime_error("Cannot write " + target.toStdString() + ": " + out.errorString().toStdString());
  }
  if (::fsync(out.handle()) != 0) fail(target, errno);
  out.close();
}

}  // namespace ostinel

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

void writeAll(int fd, const char* data, qint64 size, const QString& target) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<std::size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(target, errno);
    data += n;
    size -= n;
  }
}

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
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) fail(target, errno);
  return Descriptor{fd};
}

}  // namespace

PendingReplacement::PendingReplacement(const QString& chosen, RunJournal& journal) : journal_(journal) {
  // A link chosen as the target stays a link: its file gets the content.
  const QFileInfo info(chosen);
  target_ = info.isSymLink() && !info.symLinkTarget().isEmpty() ? info.symLinkTarget() : chosen;
  for (int attempt = 0;; ++attempt) {
    partial_ =
        target_ +
        QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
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

PendingReplacement::~PendingReplacement() {
  if (!done_) discard();
}

void PendingReplacement::discard() {
  done_ = true;
  ::unlink(QFile::encodeName(partial_).constData());
  journal_.notePartialGone(partial_);
}

void PendingReplacement::commit() {
  if (::rename(QFile::encodeName(partial_).constData(), QFile::encodeName(target_).constData()) != 0) {
    const int error = errno;
    discard();
    fail(target_, error);
  }
  done_ = true;
  journal_.notePartialGone(partial_);
}

void writeReplacing(const QString& target, const QByteArray& bytes, RunJournal& journal) {
  PendingReplacement replacement(target, journal);
  Descriptor out = openForWriting(replacement.path(), target);
  writeAll(out.fd, bytes.constData(), bytes.size(), target);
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

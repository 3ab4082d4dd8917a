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
  const auto cannotRead = [&] {
    return std::runtime_error("Cannot read " + source.toStdString() + ": " + in.errorString().toStdString());
  };
  if (!in.open(QIODevice::ReadOnly)) throw cannotRead();
  Descriptor out = openForWriting(into, target);
  const qint64 total = in.size();
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (qint64 done = 0;;) {
    if (progress) progress->throwIfCancelled();
    const qint64 n = in.read(block.data(), block.size());
    if (n < 0) throw cannotRead();
    if (n == 0) break;
    writeAll(out.fd, block.constData(), n, target);
    done += n;
    if (progress) progress->set(static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(total));
  }
  if (::fsync(out.fd) != 0) fail(target, errno);
  out.close(target);
}

}  // namespace ostinel

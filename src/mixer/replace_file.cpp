#include "mixer/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <functional>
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

// `fill` writes the content into the open descriptor.
void replaceWith(const QString& chosen, RunJournal& journal, const std::function<void(int fd)>& fill) {
  // A link chosen as the target stays a link: its file gets the content.
  const QFileInfo info(chosen);
  const QString target = info.isSymLink() && !info.symLinkTarget().isEmpty() ? info.symLinkTarget() : chosen;
  const QByteArray finalName = QFile::encodeName(target);
  for (int attempt = 0;; ++attempt) {
    const QString partial =
        target +
        QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray partialName = QFile::encodeName(partial);
    journal.notePartial(partial);  // known before it exists, so a kill never leaves it unknown
    const int fd = ::open(partialName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      journal.notePartialGone(partial);  // not ours: it was never made, or someone else's
      if (error == EEXIST && attempt < 10) continue;
      fail(target, error);
    }
    const auto discard = [&] {
      ::unlink(partialName.constData());
      journal.notePartialGone(partial);
    };
    try {
      fill(fd);
      if (::fsync(fd) != 0) fail(target, errno);
    } catch (...) {
      ::close(fd);
      discard();
      throw;
    }
    if (::close(fd) != 0) {
      const int error = errno;
      discard();
      fail(target, error);
    }
    if (::rename(partialName.constData(), finalName.constData()) != 0) {
      const int error = errno;
      discard();
      fail(target, error);
    }
    journal.notePartialGone(partial);
    return;
  }
}

}  // namespace

void writeReplacing(const QString& target, const QByteArray& bytes, RunJournal& journal) {
  replaceWith(target, journal, [&](int fd) { writeAll(fd, bytes.constData(), bytes.size(), target); });
}

void copyReplacing(const QString& source, const QString& target, RunJournal& journal) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Cannot read " + source.toStdString() + ": " + in.errorString().toStdString());
  }
  replaceWith(target, journal, [&](int fd) {
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
      const qint64 n = in.read(block.data(), block.size());
      if (n < 0)
        throw std::runtime_error("Cannot read " + source.toStdString() + ": " +
                                 in.errorString().toStdString());
      if (n == 0) break;
      writeAll(fd, block.constData(), n, target);
    }
  });
}

}  // namespace ostinel

/*
 * Streams one QIODevice into another through a single reused 1 MiB buffer. It checks for
 * cancellation before each read and reports the bytes done against the input's size.
 */
#include "base/copy_blocks.h"

#include <QByteArray>
#include <stdexcept>

namespace ostinel {

void copyBlocks(QIODevice& in, const QString& inName, QIODevice& out, const QString& outName,
                WorkProgress* progress) {
  const auto failed = [](const char* what, const QString& name, const QIODevice& device) {
    return std::runtime_error(std::string(what) + name.toStdString() + ": " +
                              device.errorString().toStdString());
  };
  // When total is 0, WorkProgress::set reports the work as done. When done overtakes total,
  // set(double) clamps the share to 1.
  const qint64 total = in.size();
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (qint64 done = 0;;) {
    if (progress) progress->throwIfCancelled();
    const qint64 n = in.read(block.data(), block.size());
    if (n < 0) throw failed("Cannot read ", inName, in);
    // read returns 0 at the end of input; a short positive read is written and the loop goes on.
    if (n == 0) return;
    if (out.write(block.constData(), n) != n) throw failed("Cannot write ", outName, out);
    done += n;
    if (progress) progress->set(static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(total));
  }
}

}  // namespace ostinel

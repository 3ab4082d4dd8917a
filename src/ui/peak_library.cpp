#include "ui/peak_library.h"

#include <QCoreApplication>
#include <QPointer>

#include "base/log.h"
#include "base/worker_thread.h"
#include "dsp/peak_file.h"

namespace ostinel::ui {
namespace {
const log::Logger kLog("PeakLibrary");
}  // namespace

PeakLibrary::PeakLibrary(QString cacheFolder, QObject* parent)
    : QObject(parent), cacheFolder_(std::move(cacheFolder)) {}

void PeakLibrary::setFiles(const QSet<QString>& paths) {
  wanted_ = paths;
  std::erase_if(peaks_, [&](const auto& entry) { return !wanted_.contains(entry.first); });
  for (const QString& path : paths) {
    if (!peaks_.contains(path) && !loading_.contains(path)) load(path);
  }
}

const dsp::Peaks* PeakLibrary::peaks(const QString& path) const {
  const auto it = peaks_.find(path);
  return it == peaks_.end() ? nullptr : it->second.get();
}

// Read on a worker thread and handed back as an event on the interface thread, where the
// library is looked for: one that is gone by then gets nothing (a coroutine waiting for the
// read would be left suspended, its frame never freed).
void PeakLibrary::load(const QString& path) {
  loading_.insert(path);
  QPointer<PeakLibrary> self(this);
  // The files on the tracks keep their cache files when the cache is pruned.
  dsp::PeakCacheBound bound;
  for (const QString& file : wanted_) bound.inUse.push_back(file.toStdString());
  async::startWorkerThread([self, path, folder = cacheFolder_.toStdString(), bound = std::move(bound)] {
    std::shared_ptr<const dsp::Peaks> peaks;
    try {
      peaks = std::make_shared<const dsp::Peaks>(dsp::loadPeaks(path.toStdString(), folder, bound).peaks);
    } catch (const std::exception& e) {
      kLog.warning("No waveform for " + path.toStdString() + ": " + e.what());
    }
    // Posted to the application (which outlives the library); the library is looked for there.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, path, peaks = std::move(peaks)]() mutable {
      if (self) self->loaded(path, std::move(peaks));
    }, Qt::QueuedConnection);
  });
}

void PeakLibrary::loaded(const QString& path, std::shared_ptr<const dsp::Peaks> peaks) {
  loading_.remove(path);
  if (!wanted_.contains(path)) return;  // cleared while it was read
  peaks_[path] = std::move(peaks);
  emit ready(path);
}

}  // namespace ostinel::ui

#include "ui/peak_library.h"

#include <QPointer>

#include "base/async.h"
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
    if (!peaks_.contains(path) && !loading_.contains(path)) async::detach(load(path));
  }
}

const dsp::Peaks* PeakLibrary::peaks(const QString& path) const {
  const auto it = peaks_.find(path);
  return it == peaks_.end() ? nullptr : it->second.get();
}

QCoro::Task<> PeakLibrary::load(QString path) {
  loading_.insert(path);
  QPointer<PeakLibrary> self(this);
  std::shared_ptr<const dsp::Peaks> peaks;
  try {
    peaks = co_await async::onWorkerThread(
        [file = path.toStdString(),
         folder = cacheFolder_.toStdString()]() -> std::shared_ptr<const dsp::Peaks> {
          return std::make_shared<const dsp::Peaks>(dsp::loadPeaks(file, folder).peaks);
        });
  } catch (const std::exception& e) {
    kLog.warning("No waveform for " + path.toStdString() + ": " + e.what());
  }
  if (!self) co_return;
  loading_.remove(path);
  if (!wanted_.contains(path)) co_return;  // cleared while it was read
  peaks_[path] = std::move(peaks);
  emit ready(path);
}

}  // namespace ostinel::ui

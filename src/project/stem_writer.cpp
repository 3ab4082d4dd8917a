#include "project/stem_writer.h"

#include <unistd.h>

#include <QFile>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "dsp/mix_plan.h"

namespace ostinel::project {
namespace {

// Two: each file is rendered, converted and written on one thread, and a second file keeps
// the other core busy while the first waits on its writes.
constexpr unsigned kWorkers = 2;

std::runtime_error cannotWrite(const QString& path, const QString& why) {
  return std::runtime_error("Cannot write " + path.toStdString() + ": " + why.toStdString());
}

}  // namespace

void writeStemFiles(const std::vector<dsp::TrackData>& stems, double masterVolume, AudioFileKind kind,
                    const std::vector<QString>& paths, std::int64_t frames, WorkProgress* progress,
                    bool durable) {
  if (stems.size() != paths.size()) throw std::invalid_argument("One file per track");
  const auto total = static_cast<std::uint64_t>(frames) * stems.size();
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::size_t> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < stems.size();) {
        if (progress) progress->throwIfCancelled();
        // A silent track loads no file and writes silence.
        const dsp::MixPlan plan = dsp::MixPlan::load({stems[i]}, masterVolume);
        QFile file(paths[i]);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
          throw cannotWrite(paths[i], file.errorString());
        writeMixHere(plan, kind, file, frames, [&](std::int64_t written) {
          const std::uint64_t now = done += static_cast<std::uint64_t>(written);
          if (!progress) return;
          progress->set(now, total);
          progress->throwIfCancelled();
        });
        if (!file.flush()) throw cannotWrite(paths[i], file.errorString());
      }
    } catch (...) {
      next = stems.size();  // the other stops after its file
      const std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < std::min<std::size_t>(kWorkers, stems.size()); ++i) helpers.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
  if (!durable) return;
  // Synced once all are written: the system writes them back side by side meanwhile.
  for (const QString& path : paths) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || ::fsync(file.handle()) != 0)
      throw cannotWrite(path, file.errorString());
  }
}

}  // namespace ostinel::project

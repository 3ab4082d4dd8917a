#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <utility>

#include "base/async.h"
#include "base/known_folders.h"
#include "base/log.h"
#include "project/entry_names.h"
#include "project/mixdown_export.h"
#include "project/mp3_encoder.h"
#include "project/project_archive.h"
#include "project/project_service.h"

namespace ostinel::project {
namespace {

const log::Logger kLog("ProjectService");

template <typename Result>
using Outcome = std::pair<std::optional<Result>, std::exception_ptr>;

// Starts `work` on a worker thread; the caller's coroutine awaits the future without
// blocking the event loop and takes the result with `take`. Callers keep the future in a
// variable: with g++ 12 a lambda left as a temporary across the co_await was destroyed
// twice.
template <typename Work>
auto onWorker(Work work) -> QFuture<Outcome<std::invoke_result_t<Work>>> {
  using Result = std::invoke_result_t<Work>;
  return QtConcurrent::run([work = std::move(work)]() -> Outcome<Result> {
    try {
      return {work(), nullptr};
    } catch (...) {
      return {std::nullopt, std::current_exception()};
    }
  });
}

// The worker's result, or its failure thrown again in the caller's coroutine.
template <typename Result>
Result take(Outcome<Result> outcome) {
  if (outcome.second) std::rethrow_exception(outcome.second);
  return std::move(*outcome.first);
}

std::string describe(std::exception_ptr failure) {
  return async::describe(std::move(failure));
}

void severe(const std::string& prefix, std::exception_ptr failure, bool withStack) {
  const std::string error = describe(failure);
  kLog.severe(prefix + error, error, withStack ? async::currentStackTrace() : std::string());
}

bool isFile(const QString& path) {
  return QFileInfo(path).isFile();
}

// A folder name no load has used yet, even for two loads within the same millisecond. The
// unpacking creates it once the archive's directory has been read, so a file that is no
// archive leaves no empty folder behind.
QString freshSessionFolder(const QString& documents) {
  for (qint64 stamp = QDateTime::currentMSecsSinceEpoch();; ++stamp) {
    const QString folder = documents + QStringLiteral("/session_") + QString::number(stamp);
    if (!QFileInfo::exists(folder)) return folder;
  }
}

// Free space on the disk that `folder` is, or will be, on: a documents folder that does not
// exist yet is created with the session folder, so its nearest existing parent is measured.
std::uint64_t freeBytesFor(QString folder) {
  while (!QFileInfo::exists(folder) && QFileInfo(folder).path() != folder) folder = QFileInfo(folder).path();
  return static_cast<std::uint64_t>(std::max<qint64>(0, QStorageInfo(folder).bytesAvailable()));
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
  }
  return file.readAll();
}

class ArchiveProjectService final : public ProjectService {
 public:
  QCoro::Task<std::optional<QString>> saveProject(ProjectDocument project, QString path) override {
    try {
      auto work = onWorker([project, path] {
        std::vector<std::optional<QString>> paths;
        for (const auto& track : project.tracks) paths.push_back(track.audioFilePath);
        const auto names = uniqueEntryNames(paths);
        const std::string document = encodeProjectDocument(project, names);
        std::vector<ArchiveFile> files;
        QSet<QString> added;
        for (std::size_t i = 0; i < paths.size(); ++i) {
          // A track whose file is gone keeps its name in the document but gets no entry.
          if (!paths[i] || !isFile(*paths[i]) || added.contains(*names[i])) continue;
          added.insert(*names[i]);
          files.push_back({names[i]->toStdString(), paths[i]->toStdString()});
        }
        writeProjectArchive(path.toStdString(), document, files);
        return true;
      });
      take(co_await work);
    } catch (...) {
      severe("Failed to save project: ", std::current_exception(), false);
      co_return std::nullopt;
    }
    kLog.info("Project saved to " + path.toStdString());
    co_return path;
  }

  QCoro::Task<ProjectLoadResult> loadProject(QString path) override {
    try {
      const QString documents = known_folders::documents();
      auto work = onWorker([path, documents] {
        const QByteArray bytes = readFile(path);
        const QString folder = freshSessionFolder(documents);
        const std::uint64_t free = freeBytesFor(documents);
        return loadProjectArchive(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size())},
            folder, free);
      });
      LoadedProject project = take(co_await work);
      co_return ProjectLoadResult{std::move(project), {}};
    } catch (const MissingDocumentError& e) {
      co_return ProjectLoadResult{std::nullopt, QString::fromUtf8(e.what())};  // not logged
    } catch (...) {
      const auto failure = std::current_exception();
      severe("Failed to load project: ", failure, false);
      co_return ProjectLoadResult{std::nullopt, QString::fromStdString(describe(failure))};
    }
  }

  QCoro::Task<std::optional<QByteArray>> exportMixdownToWavBytes(std::vector<ProjectTrack> tracks) override {
    kLog.info("Starting Mixdown Export (WAV)...");
    try {
      const auto selected = mixdownTracks(tracks);
      if (selected.empty()) co_return std::nullopt;
      auto work = onWorker([selected] { return renderMixdownWav(selected); });
      co_return take(co_await work);
    } catch (...) {
      severe("WAV Export failed: ", std::current_exception(), true);
      co_return std::nullopt;
    }
  }

  QCoro::Task<std::optional<QByteArray>> exportMixdownToBytes(std::vector<ProjectTrack> tracks) override {
    kLog.info("Starting Mixdown Export (Memory)...");
    try {
      const auto selected = mixdownTracks(tracks);
      if (selected.empty()) co_return std::nullopt;
      auto work = onWorker([selected] { return renderMixdownMp3(selected); });
      co_return take(co_await work);
    } catch (const Mp3EncodeError& e) {
      kLog.severe(std::string("LAME Encoding failed: ") + e.what(), e.what());
      co_return std::nullopt;
    } catch (...) {
      severe("Export failed: ", std::current_exception(), true);
      co_return std::nullopt;
    }
  }

  QCoro::Task<std::optional<QByteArray>> encodeFileToMp3(QString path) override {
    try {
      if (!isFile(path)) co_return std::nullopt;
      auto work = onWorker([path] {
        const std::vector<dsp::TrackData> single{{.audioFilePath = path.toStdString()}};
        return renderMixdownMp3(single,
                                [&] { kLog.info("Encoding single file to MP3: " + path.toStdString()); });
      });
      co_return take(co_await work);
    } catch (...) {
      severe("Single file MP3 encode failed: ", std::current_exception(), false);
      co_return std::nullopt;
    }
  }

  QCoro::Task<std::optional<QByteArray>> encodeFileToWav(QString path) override {
    try {
      if (!isFile(path)) co_return std::nullopt;
      auto work = onWorker([path]() -> std::optional<QByteArray> {
        QByteArray bytes = readFile(path);
        if (isWavFile(bytes)) return bytes;
        // A compressed file under a ".wav" name would be no WAV at all: decode it.
        kLog.info("Converting single file to WAV: " + path.toStdString());
        return renderMixdownWav({{.audioFilePath = path.toStdString()}});
      });
      co_return take(co_await work);
    } catch (...) {
      severe("Single file WAV export failed: ", std::current_exception(), false);
      co_return std::nullopt;
    }
  }
};

}  // namespace

std::unique_ptr<ProjectService> ProjectService::create() {
  return std::make_unique<ArchiveProjectService>();
}

}  // namespace ostinel::project

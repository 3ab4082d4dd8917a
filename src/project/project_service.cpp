#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <exception>
#include <filesystem>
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

// Runs `work` on a worker thread and waits for it without blocking the event loop; a
// failure is thrown again here, in the caller's coroutine.
template <typename Work>
auto onWorker(Work work) -> QCoro::Task<std::invoke_result_t<Work>> {
  using Result = std::invoke_result_t<Work>;
  using Outcome = std::pair<std::optional<Result>, std::exception_ptr>;
  Outcome outcome = co_await QtConcurrent::run([work = std::move(work)]() -> Outcome {
    try {
      return {work(), nullptr};
    } catch (...) {
      return {std::nullopt, std::current_exception()};
    }
  });
  if (outcome.second) std::rethrow_exception(outcome.second);
  co_return std::move(*outcome.first);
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

// A fresh folder for each load, even for two loads within the same millisecond.
QString createSessionFolder() {
  const QString documents = known_folders::documents();
  for (qint64 stamp = QDateTime::currentMSecsSinceEpoch();; ++stamp) {
    const QString folder = documents + QStringLiteral("/session_") + QString::number(stamp);
    if (QFileInfo::exists(folder)) continue;
    if (!QDir().mkpath(folder)) throw std::runtime_error("Cannot create " + folder.toStdString());
    return folder;
  }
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
      co_await onWorker([project = std::move(project), path] {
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
    } catch (...) {
      severe("Failed to save project: ", std::current_exception(), false);
      co_return std::nullopt;
    }
    kLog.info("Project saved to " + path.toStdString());
    co_return path;
  }

  QCoro::Task<ProjectLoadResult> loadProject(QString path) override {
    try {
      LoadedProject project = co_await onWorker([path] {
        const QByteArray bytes = readFile(path);
        const QString folder = createSessionFolder();
        const auto free = static_cast<std::uint64_t>(std::max<qint64>(0, QStorageInfo(folder).bytesAvailable()));
        return loadProjectArchive({reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size())},
                                  folder, free);
      });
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
      auto selected = mixdownTracks(tracks);
      if (selected.empty()) co_return std::nullopt;
      co_return co_await onWorker([selected = std::move(selected)] { return renderMixdownWav(selected); });
    } catch (...) {
      severe("WAV Export failed: ", std::current_exception(), true);
      co_return std::nullopt;
    }
  }

  QCoro::Task<std::optional<QByteArray>> exportMixdownToBytes(std::vector<ProjectTrack> tracks) override {
    kLog.info("Starting Mixdown Export (Memory)...");
    try {
      auto selected = mixdownTracks(tracks);
      if (selected.empty()) co_return std::nullopt;
      co_return co_await onWorker([selected = std::move(selected)] { return renderMixdownMp3(selected); });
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
      co_return co_await onWorker([path] {
        const std::vector<dsp::TrackData> single{{.audioFilePath = path.toStdString()}};
        return renderMixdownMp3(single, [&] { kLog.info("Encoding single file to MP3: " + path.toStdString()); });
      });
    } catch (...) {
      severe("Single file MP3 encode failed: ", std::current_exception(), false);
      co_return std::nullopt;
    }
  }

  QCoro::Task<std::optional<QByteArray>> encodeFileToWav(QString path) override {
    try {
      if (!isFile(path)) co_return std::nullopt;
      co_return co_await onWorker([path]() -> std::optional<QByteArray> {
        QByteArray bytes = readFile(path);
        if (isWavFile(bytes)) return bytes;
        // A compressed file under a ".wav" name would be no WAV at all: decode it.
        kLog.info("Converting single file to WAV: " + path.toStdString());
        return renderMixdownWav({{.audioFilePath = path.toStdString()}});
      });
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

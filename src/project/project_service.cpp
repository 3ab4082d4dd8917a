/*
 * Implements ProjectService as ArchiveProjectService: every save, load, export and measurement
 * runs on a worker thread behind a coroutine and reports failure as an empty result, false or a
 * message rather than an exception. Saving gathers unique entry names, encodes the document and
 * writes the archive. Loading opens the archive file, creates a timestamped session folder under
 * Documents, keeps room free for recording, unpacks, and keeps the folder only on success. File
 * exports go through writeIntoFile, which truncates, writes and syncs. When the progress ref
 * reports a cancel, the failure is returned without a severe log entry.
 */
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <utility>

#include "base/async.h"
#include "base/free_space.h"
#include "base/known_folders.h"
#include "base/log.h"
#include "base/worker_thread.h"
#include "dsp/byte_source.h"
#include "dsp/mix_plan.h"
#include "project/entry_names.h"
#include "project/mixdown_export.h"
#include "project/mp3_encoder.h"
#include "project/project_archive.h"
#include "project/project_service.h"
#include "project/session_folder.h"
#include "project/stem_export.h"
#include "project/stem_writer.h"

namespace ostinel::project {
namespace {

const log::Logger kLog("ProjectService");

std::string describe(std::exception_ptr failure) {
  return async::describe(std::move(failure));
}

// Logs the prefix and description, adding the current stack trace only when `withStack` is set.
void severe(const std::string& prefix, std::exception_ptr failure, bool withStack) {
  const std::string error = describe(failure);
  kLog.severe(prefix + error, error, withStack ? async::currentStackTrace() : std::string());
}

bool isFile(const QString& path) {
  return QFileInfo(path).isFile();
}

// What a load may fill of the free space: the take the musician records next needs room too.
std::uint64_t spaceForLoading(std::optional<std::int64_t> free) {
  // Unknown or non-positive free space counts as 0, and space at or below the reserve leaves 0.
  // Example: free space of the reserve plus 10 bytes lets the load fill 10 bytes.
  const std::uint64_t bytes = free && *free > 0 ? static_cast<std::uint64_t>(*free) : 0;
  return bytes > ProjectService::kRecordingReserve ? bytes - ProjectService::kRecordingReserve : 0;
}

// A missing progress ref never counts as cancelled.
bool wasCancelled(const ProgressRef& progress) {
  return progress && progress->isCancelled();
}

// Writes one mixdown into the existing file at `path` and makes it durable; what `write`
// answers (false: the mix had nothing).
template <typename Write>
bool writeIntoFile(const QString& path, Write write) {
  // The file is truncated before writing; when `write` answers false it is left with whatever
  // `write` put there, unsynced.
  QFile file(path);
  const auto cannotWrite = [&] {
    return std::runtime_error("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
  };
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw cannotWrite();
  if (!write(file)) return false;
  // Flushing Qt's buffer and then fsync on the descriptor puts the data on disk before true is
  // returned.
  if (!file.flush() || ::fsync(file.handle()) != 0) throw cannotWrite();
  return true;
}

// The archive at `path`, opened for reading in pieces: only a regular file (a FIFO or a
// device is refused at once, without waiting on it) no larger than any project can be.
std::unique_ptr<dsp::FileBytes> openArchive(const QString& path) {
  // The size is checked before any byte is read, against the file's whole length.
  auto file = std::make_unique<dsp::FileBytes>(QFile::encodeName(path).toStdString());
  if (file->size() > ProjectService::kMaxArchiveSize) {
    throw std::runtime_error("Cannot read file '" + path.toStdString() + "': larger than a project can be (" +
                             std::to_string(file->size()) + " bytes)");
  }
  return file;
}

class ArchiveProjectService final : public ProjectService {
  // One mixdown written into the existing file at `path` on a worker thread; failures are
  // logged with `failurePrefix` (an encoder's as LAME's), a cancel is not.
  template <typename Write>
  static QCoro::Task<bool> exportIntoFile(std::vector<dsp::TrackData> selected, double masterVolume,
                                          QString path, ProgressRef progress, std::string failurePrefix,
                                          Write write) {
    // An empty selection returns false before the file is opened. The inputs are copied into the
    // worker lambda, since it runs on another thread while this coroutine waits.
    try {
      if (selected.empty()) co_return false;
      auto work = async::onWorkerThread([selected, masterVolume, path, progress, write] {
        return writeIntoFile(
            path, [&](QIODevice& out) { return write(selected, masterVolume, out, progress.get()); });
      });
      const bool written = co_await work;
      co_return written;
    } catch (const Mp3EncodeError& e) {
      kLog.severe(std::string("LAME Encoding failed: ") + e.what(), e.what());
      co_return false;
    } catch (...) {
      if (wasCancelled(progress)) co_return false;
      severe(failurePrefix, std::current_exception(), true);
      co_return false;
    }
  }

 public:
  // Returns the path on success and nullopt on any failure or cancel.
  QCoro::Task<std::optional<QString>> saveProject(ProjectDocument project, QString path,
                                                  ProgressRef progress) override {
    try {
      auto work = async::onWorkerThread([project, path, progress] {
        std::vector<std::optional<QString>> paths;
        // Paths are collected in track order, so names[i] belongs to track i.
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
        writeProjectArchive(path.toStdString(), document, files, progress.get());
        return true;
      });
      co_await work;
    } catch (...) {
      if (wasCancelled(progress)) co_return std::nullopt;
      severe("Failed to save project: ", std::current_exception(), false);
      co_return std::nullopt;
    }
    kLog.info("Project saved to " + path.toStdString());
    co_return path;
  }

  QCoro::Task<ProjectLoadResult> loadProject(QString path, ProgressRef progress) override {
    try {
      const QString documents = known_folders::documents();
      // `path`, `documents` and `progress` are captured by value for the worker thread.
      auto work = async::onWorkerThread([path, documents, progress] {
        const auto archive = openArchive(path);
        // The folder's name comes from the current time in milliseconds.
        SessionFolder folder(documents, QDateTime::currentMSecsSinceEpoch());
        const QString unpackInto = folder.path();
        // Free space is measured where the archive will be unpacked, then cut by the recording
        // reserve.
        const std::uint64_t space =
            spaceForLoading(FolderFreeSpace([&unpackInto] { return unpackInto; }).bytesAvailable());
        LoadedProject project = loadProjectArchive(
            *archive, folder.path(), space,
            [&folder](const std::vector<std::string>& names) { folder.willWrite(names); }, progress.get());
        folder.keep();  // until here, a failure takes back all the load wrote
        return project;
      });
      LoadedProject project = co_await work;
      co_return ProjectLoadResult{std::move(project), {}};
    } catch (const MissingDocumentError& e) {
      // A missing document returns its message to the caller without a log entry; other failures
      // also return their description, logged unless cancelled.
      co_return ProjectLoadResult{std::nullopt, QString::fromUtf8(e.what())};  // not logged
    } catch (...) {
      const auto failure = std::current_exception();
      if (wasCancelled(progress))
        co_return ProjectLoadResult{std::nullopt, QString::fromStdString(describe(failure))};
      severe("Failed to load project: ", failure, false);
      co_return ProjectLoadResult{std::nullopt, QString::fromStdString(describe(failure))};
    }
  }

  // Renders the whole WAV in memory; an empty selection gives nullopt.
  QCoro::Task<std::optional<QByteArray>> exportMixdownToWavBytes(std::vector<ProjectTrack> tracks,
                                                                 double masterVolume) override {
    kLog.info("Starting Mixdown Export (WAV)...");
    try {
      const auto selected = mixdownTracks(tracks);
      if (selected.empty()) co_return std::nullopt;
      auto work = async::onWorkerThread(
          [selected, masterVolume] { return renderMixdownWav(selected, masterVolume); });
      co_return co_await work;
    } catch (...) {
      severe("WAV Export failed: ", std::current_exception(), true);
      co_return std::nullopt;
    }
  }

  // Like the WAV export, but the MP3 bytes come from renderMixdownMp3, and encoder failures are
  // logged without a stack.
  QCoro::Task<std::optional<QByteArray>> exportMixdownToBytes(std::vector<ProjectTrack> tracks,
                                                              double masterVolume) override {
    kLog.info("Starting Mixdown Export (Memory)...");
    try {
      const auto selected = mixdownTracks(tracks);
      if (selected.empty()) co_return std::nullopt;
      auto work = async::onWorkerThread(
          [selected, masterVolume] { return renderMixdownMp3(selected, masterVolume); });
      co_return co_await work;
    } catch (const Mp3EncodeError& e) {
      kLog.severe(std::string("LAME Encoding failed: ") + e.what(), e.what());
      co_return std::nullopt;
    } catch (...) {
      severe("Export failed: ", std::current_exception(), true);
      co_return std::nullopt;
    }
  }

  QCoro::Task<bool> exportMixdownToWavFile(std::vector<ProjectTrack> tracks, double masterVolume,
                                           QString path, ProgressRef progress) override {
    kLog.info("Starting Mixdown Export (WAV)...");
    // writeMixdownWav is passed as the write function; the track selection is made here, before
    // the coroutine starts.
    return exportIntoFile(mixdownTracks(tracks), masterVolume, path, progress,
                          "WAV Export failed: ", &writeMixdownWav);
  }

  QCoro::Task<bool> exportMixdownToMp3File(std::vector<ProjectTrack> tracks, double masterVolume,
                                           QString path, ProgressRef progress) override {
    kLog.info("Starting Mixdown Export (Memory)...");
    return exportIntoFile(mixdownTracks(tracks), masterVolume, path, progress, "Export failed: ",
                          [](const auto& selected, double master, QIODevice& out, WorkProgress* p) {
                            return writeMixdownMp3(selected, master, out, p);
                          });
  }

  // An empty selection or a plan of zero frames gives nullopt; loudness is measured only when
  // asked.
  QCoro::Task<std::optional<MixMeasurement>> measureMixdown(std::vector<ProjectTrack> tracks, double masterVolume,
                                                            bool withLoudness, ProgressRef progress) override {
    try {
      const std::vector<dsp::TrackData> selected = mixdownTracks(tracks);
      if (selected.empty()) co_return std::nullopt;
      auto work = async::onWorkerThread([selected, masterVolume, withLoudness, progress] {
        const dsp::MixPlan plan = dsp::MixPlan::load(selected, masterVolume);
        if (plan.frameCount() == 0) return std::optional<MixMeasurement>();
        return std::optional<MixMeasurement>(measureMix(plan, withLoudness, progress.get()));
      });
      co_return co_await work;
    } catch (...) {
      if (wasCancelled(progress)) co_return std::nullopt;
      severe("Measuring the mix failed: ", std::current_exception(), true);
      co_return std::nullopt;
    }
  }

  // Writes the mix with `gain` applied and returns its measurement. When the kind is the default
  // and the gain is exactly 1.0, copyUnchangedFile is tried first; if it answers false, the mix is
  // written by writeMix. A plan of zero frames writes nothing and returns nullopt, leaving the
  // file truncated.
  QCoro::Task<std::optional<MixMeasurement>> exportMixdown(std::vector<ProjectTrack> tracks, double masterVolume,
                                                           double gain, AudioFileKind kind, QString path,
                                                           ProgressRef progress) override {
    kLog.info("Starting Mixdown Export...");
    try {
      const std::vector<dsp::TrackData> selected = mixdownTracks(tracks);
      if (selected.empty()) co_return std::nullopt;
      auto work = async::onWorkerThread([selected, masterVolume, gain, kind, path, progress] {
        std::optional<MixMeasurement> measured;
        writeIntoFile(path, [&](QIODevice& out) {
          dsp::MixPlan plan = dsp::MixPlan::load(selected, masterVolume);
          if (plan.frameCount() == 0) return false;
          plan.applyGain(gain);
          // On the copy path the measurement still comes from the plan, which the copy does not
          // change.
          if (kind == AudioFileKind{} && gain == 1.0 && copyUnchangedFile(selected, masterVolume, out, nullptr)) {
            measured = measureMix(plan, true, progress.get());
          } else {
            measured = writeMix(plan, kind, out, progress.get());
          }
          return true;
        });
        return measured;
      });
      co_return co_await work;
    } catch (const Mp3EncodeError& e) {
      kLog.severe(std::string("LAME Encoding failed: ") + e.what(), e.what());
      co_return std::nullopt;
    } catch (...) {
      if (wasCancelled(progress)) co_return std::nullopt;
      severe("Export failed: ", std::current_exception(), true);
      co_return std::nullopt;
    }
  }

  // Needs exactly one path per stem, else false. A dry export writes at master volume 1.0,
  // otherwise at `masterVolume`. A song of zero frames returns false without writing.
  QCoro::Task<bool> exportStems(std::vector<ProjectTrack> tracks, double masterVolume, bool dry, AudioFileKind kind,
                                std::vector<QString> paths, ProgressRef progress) override {
    kLog.info("Starting Track Export...");
    try {
      const std::vector<dsp::TrackData> stems = stemTracks(tracks, dry);
      if (stems.empty() || stems.size() != paths.size()) co_return false;
      auto work = async::onWorkerThread([stems, masterVolume, dry, kind, paths, progress] {
        const std::int64_t frames = songFrames(stems);
        if (frames == 0) return false;
        writeStemFiles(stems, dry ? 1.0 : masterVolume, kind, paths, frames, progress.get());
        return true;
      });
      co_return co_await work;
    } catch (...) {
      if (wasCancelled(progress)) co_return false;
      severe("Track export failed: ", std::current_exception(), true);
      co_return false;
    }
  }

  QCoro::Task<std::optional<QByteArray>> encodeFileToMp3(QString path) override {
    try {
      if (!isFile(path)) co_return std::nullopt;
      auto work = async::onWorkerThread([path] {
        // A single track given only its file path, rendered at master volume 1.0.
        const std::vector<dsp::TrackData> single{{.audioFilePath = path.toStdString()}};
        return renderMixdownMp3(single, 1.0,
                                [&] { kLog.info("Encoding single file to MP3: " + path.toStdString()); });
      });
      co_return co_await work;
    } catch (...) {
      severe("Single file MP3 encode failed: ", std::current_exception(), false);
      co_return std::nullopt;
    }
  }
};

}  // namespace

// The only implementation this factory returns.
std::unique_ptr<ProjectService> ProjectService::create() {
  return std::make_unique<ArchiveProjectService>();
}

}  // namespace ostinel::project

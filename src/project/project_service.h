#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/work_progress.h"
#include "project/mix_writer.h"
#include "project/project_document.h"
#include "project/project_loader.h"

namespace ostinel::project {

// The outcome of loading a project archive.
struct ProjectLoadResult {
  std::optional<LoadedProject> project;
  QString error;  // why there is no project (damaged archive, no document, wrong shape ...)
};

// Long operations report into a progress the caller shares, and stop when it is cancelled:
// a cancelled operation leaves nothing behind, logs no failure and answers none.
using ProgressRef = std::shared_ptr<WorkProgress>;

// Saving, loading and exporting projects. Every operation does its work on a worker thread
// while the caller's coroutine waits, never raises, logs its failures on the "ProjectService"
// log and answers none (or a result without a project).
class ProjectService {
 public:
  // Free space a load leaves untouched, for the takes that follow it (about 25 minutes of
  // stereo recording).
  static constexpr std::uint64_t kRecordingReserve = 256ull << 20;
  // The largest archive a load reads: eight tracks of many hours each, with room to spare.
  static constexpr std::uint64_t kMaxArchiveSize = 64ull << 30;

  virtual ~ProjectService() = default;

  // The archive and the mixdowns on disk.
  static std::unique_ptr<ProjectService> create();

  // Writes the archive at `path`; the path on success.
  virtual QCoro::Task<std::optional<QString>> saveProject(ProjectDocument project, QString path,
                                                          ProgressRef progress = nullptr) = 0;
  // Unpacks the archive into a new "session_" folder in the documents folder (created when
  // missing). A load that fails leaves nothing behind.
  virtual QCoro::Task<ProjectLoadResult> loadProject(QString path, ProgressRef progress = nullptr) = 0;
  // The mix of the tracks as playback sounds them (solo, mute, volume, pan, latency
  // correction, and the master volume), as a stereo 16-bit WAV file; a single track that the
  // mix would not change is its file as it stands.
  virtual QCoro::Task<std::optional<QByteArray>> exportMixdownToWavBytes(std::vector<ProjectTrack> tracks,
                                                                         double masterVolume) = 0;
  // The same mix as an MP3 file (128 kbit/s).
  virtual QCoro::Task<std::optional<QByteArray>> exportMixdownToBytes(std::vector<ProjectTrack> tracks,
                                                                      double masterVolume) = 0;
  // The same two mixdowns written block by block into the file at `path` (which must exist:
  // the caller's new file beside the target), so memory stays flat however long the mix.
  // True once the file is complete; false when the mix has nothing, fails (logged as the
  // byte versions log it) or is cancelled, and then what was written is of no use.
  virtual QCoro::Task<bool> exportMixdownToWavFile(std::vector<ProjectTrack> tracks, double masterVolume,
                                                   QString path, ProgressRef progress) = 0;
  virtual QCoro::Task<bool> exportMixdownToMp3File(std::vector<ProjectTrack> tracks, double masterVolume,
                                                   QString path, ProgressRef progress) = 0;
  // The first pass of an export: the same mix measured without writing anything (see
  // measureMix), `progress` filling the pass it is in. None when the mix has nothing, fails
  // (logged) or is cancelled.
  virtual QCoro::Task<std::optional<MixMeasurement>> measureMixdown(std::vector<ProjectTrack> tracks,
                                                                    double masterVolume, bool withLoudness,
                                                                    ProgressRef progress) = 0;
  // The same mix scaled by `gain` after the master, written into the existing file at
  // `path` as `kind` says and measured as it is written (a lone track that nothing changes,
  // into a 16-bit WAV, is its file copied, then measured from that file). None as above.
  virtual QCoro::Task<std::optional<MixMeasurement>> exportMixdown(std::vector<ProjectTrack> tracks,
                                                                   double masterVolume, double gain,
                                                                   AudioFileKind kind, QString path,
                                                                   ProgressRef progress) = 0;
  // A track export: each track with a file as its own mix (see stemTracks; the master
  // applies unless `dry`), every one of the song's full length (songFrames), written into
  // the existing file at `paths[i]` for the i-th track with a file, as `kind` says (WAV or
  // FLAC). `progress` covers them all. True once every file is complete; false when there is
  // nothing to write, a failure (logged) or a cancel, and then what was written is of no use.
  virtual QCoro::Task<bool> exportStems(std::vector<ProjectTrack> tracks, double masterVolume, bool dry,
                                        AudioFileKind kind, std::vector<QString> paths, ProgressRef progress) = 0;
  // One file alone as an MP3 file, unchanged (a mono file on both sides).
  virtual QCoro::Task<std::optional<QByteArray>> encodeFileToMp3(QString path) = 0;
};

}  // namespace ostinel::project

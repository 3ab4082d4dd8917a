// Saving, loading and exporting, with the dialogs and messages the musician sees.
#include <QFile>
#include <algorithm>
#include <stdexcept>

#include "base/async.h"
#include "base/console.h"
#include "mixer/mixer_notifier.h"
#include "mixer/replace_file.h"

namespace ostinel {
namespace {

constexpr Millis kMessageTime{4000};

project::ProjectTrack toProjectTrack(const Track& t) {
  return {t.id, t.name, t.volume, t.pan, t.isMuted, t.isSoloed, t.audioFilePath, t.latencyCorrection};
}

std::vector<project::ProjectTrack> toProjectTracks(const std::vector<Track>& tracks) {
  std::vector<project::ProjectTrack> result;
  for (const Track& t : tracks) result.push_back(toProjectTrack(t));
  return result;
}

Track fromProjectTrack(const project::ProjectTrack& p) {
  Track t;
  t.id = p.id;
  t.name = p.name;
  t.volume = p.volume;
  t.pan = p.pan;
  t.isMuted = p.isMuted;
  t.isSoloed = p.isSoloed;
  t.audioFilePath = p.audioFilePath;
  t.latencyCorrection = p.latencyCorrection;
  return t;
}

}  // namespace

QCoro::Task<> MixerNotifier::saveProject(ProjectView& view) {
  std::string error;
  QString temporaryPath;
  try {
    // In this run's own folder: two running copies never share it, and a kill leaves it to
    // the next start to remove.
    temporaryPath = journal().temporaryPath(QStringLiteral("temp_project.otx"));
    const project::ProjectDocument document{state_.bpm, toProjectTracks(state_.tracks)};
    // Awaited into a variable: g++ 12 leaks the frame of a task awaited inside a condition.
    const std::optional<QString> saved = co_await services_.projects.saveProject(document, temporaryPath);
    if (!saved) throw std::runtime_error("Failed to generate project file");
    std::optional<QString> chosen =
        co_await view.pickSaveFile(QStringLiteral("Save Project"), QStringLiteral("project.otx"),
                                   ProjectView::FileFilter::project);
    if (chosen) {
      QString path = *chosen;
      if (!path.endsWith(QStringLiteral(".otx"))) path += QStringLiteral(".otx");
      copyReplacing(temporaryPath, path, journal());
      if (view.isShown()) view.showMessage(QStringLiteral("Project saved to ") + path, kMessageTime);
    }
  } catch (...) {
    error = async::describe(std::current_exception());
  }
  // Whether or not it was saved: the temporary archive never outlives the save.
  if (!temporaryPath.isEmpty() && QFile::exists(temporaryPath)) QFile::remove(temporaryPath);
  if (error.empty()) co_return;
  console::printLine("Save Error: " + error);
  if (view.isShown()) {
    co_await view.showDialog(QStringLiteral("Save Error"), QString::fromStdString(error), ProjectView::DialogKind::error);
  }
}

QCoro::Task<> MixerNotifier::loadProject(ProjectView& view, std::optional<QString> path) {
  std::string error;
  try {
    if (!path) path = co_await view.pickOpenFile(ProjectView::FileFilter::project);
    if (!path) co_return;
    const project::ProjectLoadResult loaded = co_await services_.projects.loadProject(*path);
    if (!loaded.project) {
      // The reason is worth more to the musician than the bare failure.
      throw std::runtime_error(loaded.error.isEmpty() ? "Failed to parse project data"
                                                      : "Failed to parse project data: " + loaded.error.toStdString());
    }
    ownFolders_ << loaded.project->basePath;  // what is unpacked there is this run's to delete
    std::vector<Track> tracks;
    for (const project::ProjectTrack& t : loaded.project->document.tracks) tracks.push_back(fromProjectTrack(t));

    // All files load together; each failure leaves its track without audio.
    std::vector<std::pair<std::size_t, QCoro::Task<audio::SoundRef>>> loads;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].audioFilePath) loads.emplace_back(i, services_.playback.loadFile(*tracks[i].audioFilePath));
    }
    for (auto& [index, load] : loads) tracks[index].source = co_await std::move(load);

    if (state_.isPlaying || state_.isRecording) co_await stop();
    const int bpm = loaded.project->document.bpm;
    install(state_.copyWith({.tracks = std::move(tracks), .isPlaying = false, .isRecording = false, .bpm = bpm}));
    services_.metronome.setBpm(bpm);
    recalculateMaxDuration();
    if (view.isShown()) view.showMessage(QStringLiteral("Project loaded successfully"), kMessageTime);
  } catch (...) {
    error = async::describe(std::current_exception());
  }
  if (error.empty()) co_return;
  console::printLine("Load Error: " + error);
  if (view.isShown()) {
    co_await view.showDialog(QStringLiteral("Load Error"), QString::fromStdString(error), ProjectView::DialogKind::error);
  }
}

QCoro::Task<> MixerNotifier::exportProject(ProjectView& view) {
  std::string error;
  bool progressShown = false;
  try {
    const bool anyAudio = std::any_of(state_.tracks.begin(), state_.tracks.end(),
                                      [](const Track& t) { return t.source != nullptr; });
    if (!anyAudio) {
      if (view.isShown()) {
        co_await view.showDialog(QStringLiteral("Export"),
                                 QStringLiteral("You need at least one recorded track to export."),
                                 ProjectView::DialogKind::info);
      }
      co_return;
    }
    const std::optional<QString> format = co_await view.chooseExportFormat();
    if (!format) co_return;
    const bool mp3 = *format == QStringLiteral("mp3");

    view.showProgress();
    progressShown = true;
    // What playback sounds, one track or many: the export applies solo, mute, the faders,
    // the pans, the corrections and the master (a lone track that nothing changes is copied).
    std::optional<QByteArray> bytes;
    const auto tracks = toProjectTracks(state_.tracks);
    const double master = state_.masterVolume;
    if (mp3) {
      bytes = co_await services_.projects.exportMixdownToBytes(tracks, master);
    } else {
      bytes = co_await services_.projects.exportMixdownToWavBytes(tracks, master);
    }
    view.hideProgress();
    progressShown = false;

    if (!bytes) {
      if (view.isShown()) view.showMessage(QStringLiteral("Export failed (Mixing/Encoding error)"), kMessageTime);
      co_return;
    }
    // Named, not temporaries: g++ 12 can destroy a temporary that spans a suspension twice.
    const QString title = QStringLiteral("Export Mixdown (%1)").arg(*format);
    const QString proposedName = QStringLiteral("mixdown.") + *format;
    const std::optional<QString> chosen = co_await view.pickSaveFile(title, proposedName, ProjectView::FileFilter::audio);
    if (!chosen) co_return;
    QString path = *chosen;
    if (!path.toLower().endsWith(QStringLiteral(".") + *format)) path += QStringLiteral(".") + *format;
    writeReplacing(path, *bytes, journal());
    if (view.isShown()) view.showMessage(QStringLiteral("Exported to ") + path, kMessageTime);
  } catch (...) {
    error = async::describe(std::current_exception());
  }
  if (error.empty()) co_return;
  if (progressShown) view.hideProgress();
  console::printLine("Export Error: " + error);
  if (view.isShown()) {
    co_await view.showDialog(QStringLiteral("Export Error"), QString::fromStdString(error),
                             ProjectView::DialogKind::error);
  }
}

}  // namespace ostinel

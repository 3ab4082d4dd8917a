// Loading and exporting, with the dialogs and messages the musician sees.
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "base/async.h"
#include "base/console.h"
#include "base/work_progress.h"
#include "mixer/mix_export_steps.h"
#include "mixer/project.h"
#include "mixer/project_mapping.h"
#include "mixer/replace_file.h"
#include "mixer/session_state.h"

namespace ostinel {
namespace {

constexpr Millis kMessageTime{4000};
constexpr Millis kResultTime{8000};  // three figures to read

}  // namespace

QCoro::Task<> Project::loadProject(ProjectView& view, std::optional<QString> path) {
  std::string error;
  try {
    const bool goOn = co_await offerToSave(view);
    if (!goOn) co_return;
    if (!path) path = co_await view.pickOpenFile(ProjectView::FileFilter::project);
    if (!path) co_return;
    const auto unpacking = std::make_shared<WorkProgress>();
    view.showProgress(unpacking);
    const project::ProjectLoadResult loaded = co_await projects_.loadProject(*path, unpacking);
    view.hideProgress();
    if (unpacking->isCancelled()) co_return;  // the load took back what it had unpacked
    if (!loaded.project) {
      // The reason is worth more to the musician than the bare failure.
      throw std::runtime_error(loaded.error.isEmpty()
                                   ? "Failed to parse project data"
                                   : "Failed to parse project data: " + loaded.error.toStdString());
    }
    files_.ownFolders << loaded.project->basePath;  // what is unpacked there is this run's to delete
    const project::ProjectDocument& document = loaded.project->document;
    std::vector<Track> tracks = tracksOf(document);
    for (const Track& t : tracks) {
      if (t.audioFilePath) files_.unpackedFiles.insert(*t.audioFilePath);
    }

    // All files load together; each failure leaves its track without audio.
    std::vector<std::pair<std::size_t, QCoro::Task<audio::SoundRef>>> loads;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].audioFilePath) loads.emplace_back(i, playback_.loadFile(*tracks[i].audioFilePath));
    }
    for (auto& [index, load] : loads) tracks[index].source = co_await std::move(load);

    if (state().isPlaying || state().isRecording) co_await transport_.stop();
    store_.install(withDocument(state(), document, std::move(tracks))
                       .copyWith({.isPlaying = false, .isRecording = false}));
    metronome_.setBpm(state().bpm);
    metronome_.setBeatsPerBar(state().beatsPerBar);
    metronome_.setVolume(state().metronomeVolume);
    metronome_.setVisualOnly(state().metronomeMode == MetronomeMode::visual);
    transport_.recalculateMaxDuration();
    markSaved(documentOf(state()), *path);
    // Another project: the steps of the one before never apply to it. Its files stay on disk
    // until Quit decides on them, as before.
    store_.clearHistory();
    if (view.isShown()) view.showMessage(QStringLiteral("Project loaded successfully"), kMessageTime);
  } catch (...) {
    error = async::describe(std::current_exception());
  }
  if (error.empty()) co_return;
  console::printLine("Load Error: " + error);
  if (view.isShown()) {
    co_await view.showDialog(QStringLiteral("Load Error"), QString::fromStdString(error),
                             ProjectView::DialogKind::error);
  }
}

QCoro::Task<> Project::exportProject(ProjectView& view) {
  std::string error;
  bool progressShown = false;
  try {
    const bool anyAudio = std::any_of(state().tracks.begin(), state().tracks.end(),
                                      [](const Track& t) { return t.source != nullptr; });
    if (!anyAudio) {
      if (view.isShown()) {
        co_await view.showDialog(QStringLiteral("Export"),
                                 QStringLiteral("You need at least one recorded track to export."),
                                 ProjectView::DialogKind::info);
      }
      co_return;
    }
    const std::optional<ProjectView::ExportChoice> choice = co_await view.chooseExportFormat();
    if (!choice) co_return;
    const QString format = extensionOf(choice->kind);

    // The target is chosen first: the mix goes straight into a new file beside it, block by
    // block, which replaces the target only once it is complete.
    const QString title = QStringLiteral("Export Mixdown (%1)").arg(format);
    const QString proposedName = QStringLiteral("mixdown.") + format;
    const std::optional<QString> chosen =
        co_await view.pickSaveFile(title, proposedName, ProjectView::FileFilter::audio);
    if (!chosen) co_return;
    QString path = *chosen;
    if (!path.toLower().endsWith(QStringLiteral(".") + format)) path += QStringLiteral(".") + format;
    PendingReplacement replacement(path, files_.journal());

    // What playback sounds, one track or many: the export applies solo, mute, the faders,
    // the pans, the corrections and the master (a lone track that nothing changes is copied into
    // a 16-bit WAV).
    // A first pass measures the mix, so that it is neither written clipped unasked nor
    // normalized by guess.
    const auto tracks = projectTracksOf(state().tracks);
    const auto progress = std::make_shared<WorkProgress>();
    view.showProgress(progress);
    progressShown = true;
    const std::optional<MixLevel> level =
        co_await levelForExport(view, projects_, tracks, state().masterVolume, *choice, progress);
    std::optional<project::MixMeasurement> written;
    if (level) {
      if (level->master != state().masterVolume) mix_.setMasterVolume(level->master);  // heard as exported
      progress->beginPass(1, 2);
      written = co_await projects_.exportMixdown(tracks, level->master, level->gain, choice->kind,
                                                 replacement.path(), progress);
    }
    view.hideProgress();
    progressShown = false;
    if (progress->isCancelled()) co_return;  // the new file goes with `replacement`
    if (!written) {
      if (view.isShown())
        view.showMessage(QStringLiteral("Export failed (Mixing/Encoding error)"), kMessageTime);
      co_return;
    }
    replacement.commit();
    if (view.isShown()) view.showMessage(exportedMessage(path, *written), kResultTime);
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

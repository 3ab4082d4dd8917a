// Export Tracks: each track with audio as a file of its own, the song's full length.
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <memory>

#include "base/async.h"
#include "base/console.h"
#include "base/work_progress.h"
#include "mixer/mix_export_steps.h"
#include "mixer/project.h"
#include "mixer/project_mapping.h"
#include "mixer/replace_file.h"
#include "project/stem_export.h"

namespace ostinel {

QCoro::Task<> Project::exportTracks(ProjectView& view) {
  std::string error;
  bool progressShown = false;
  try {
    const auto withAudio = [](const Track& t) { return t.source != nullptr; };
    if (std::none_of(state().tracks.begin(), state().tracks.end(), withAudio)) {
      if (view.isShown()) {
        co_await view.showDialog(QStringLiteral("Export"),
                                 QStringLiteral("You need at least one recorded track to export."),
                                 ProjectView::DialogKind::info);
      }
      co_return;
    }
    const std::optional<ProjectView::TracksChoice> choice = co_await view.chooseTracksExport();
    if (!choice) co_return;
    const std::optional<QString> folder = co_await view.pickFolder(QStringLiteral("Export Tracks"));
    if (!folder) co_return;

    auto tracks = projectTracksOf(state().tracks);
    std::erase_if(tracks, [](const project::ProjectTrack& t) { return !t.audioFilePath; });
    std::vector<QString> taken;
    QStringList targets;
    QStringList existing;
    for (const project::ProjectTrack& track : tracks) {
      // A track named after its file ("bass.wav") gives "bass", not "bass.wav.flac".
      const QFileInfo file(*track.audioFilePath);
      const QString trackName = track.name == file.fileName() ? file.completeBaseName() : track.name;
      const QString name = project::stemFileName(projectName(), trackName, extensionOf(choice->kind), taken);
      targets << *folder + QLatin1Char('/') + name;
      if (QFileInfo::exists(targets.back()) || QFileInfo(targets.back()).isSymLink()) existing << name;
    }
    // The musician's own files are replaced only when they say so, before anything is written.
    if (!existing.isEmpty() && !co_await view.askToReplaceFiles(*folder, existing)) co_return;

    // Every file goes into a new file beside its target; all of them replace their targets
    // together once all are complete, so a cancel or a failure leaves none of this export.
    std::vector<std::unique_ptr<PendingReplacement>> files;
    std::vector<QString> partials;
    for (const QString& target : targets) {
      files.push_back(std::make_unique<PendingReplacement>(target, files_.journal()));
      partials.push_back(files.back()->path());
    }
    const auto progress = std::make_shared<WorkProgress>();
    view.showProgress(progress);
    progressShown = true;
    const bool written = co_await projects_.exportStems(tracks, state().masterVolume, choice->dry,
                                                        choice->kind, partials, progress);
    view.hideProgress();
    progressShown = false;
    if (progress->isCancelled()) co_return;
    if (!written) {
      if (view.isShown()) view.showMessage(QStringLiteral("Export failed (Mixing/Encoding error)"), Millis(4000));
      co_return;
    }
    commitAll(files);
    if (view.isShown()) {
      const QString count = files.size() == 1 ? QStringLiteral("1 track") : QStringLiteral("%1 tracks").arg(files.size());
      view.showMessage(QStringLiteral("Exported %1 to %2").arg(count, *folder), Millis(4000));
    }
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

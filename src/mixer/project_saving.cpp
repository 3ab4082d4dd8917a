// Saving the project, and offering to save before unsaved changes would be thrown away.
#include <QFile>
#include <memory>
#include <stdexcept>

#include "base/async.h"
#include "base/console.h"
#include "base/work_progress.h"
#include "base/worker_thread.h"
#include "mixer/project.h"
#include "mixer/project_mapping.h"
#include "mixer/replace_file.h"

namespace ostinel {
namespace {

constexpr Millis kMessageTime{4000};

}  // namespace

QCoro::Task<> Project::saveProject(ProjectView& view) {
  co_await writeProject(view, projectPath_);
}

QCoro::Task<> Project::saveProjectAs(ProjectView& view) {
  co_await writeProject(view, std::nullopt);
}

QCoro::Task<bool> Project::offerToSave(ProjectView& view) {
  if (!hasUnsavedChanges()) co_return true;
  if (!view.isShown()) co_return false;  // nobody to ask: nothing is given up
  const ProjectView::SaveChoice choice = co_await view.askToSaveChanges(projectName());
  if (choice == ProjectView::SaveChoice::dontSave) {
    files_.settledTakes += files_.ownTakes;  // given up: the exit deletes them without asking again
    co_return true;
  }
  if (choice != ProjectView::SaveChoice::save) co_return false;
  // A running take belongs to what is saved: it ends and lands on its track first.
  if (state().isRecording) co_await transport_.stop();
  const bool saved = co_await writeProject(view, projectPath_);
  co_return saved;
}

QCoro::Task<bool> Project::writeProject(ProjectView& view, std::optional<QString> destination) {
  std::string error;
  QString temporaryPath;
  bool progressShown = false;
  bool saved = false;
  try {
    // In this run's own folder: two running copies never share it, and a kill leaves it to
    // the next start to remove.
    temporaryPath = files_.journal().temporaryPath(QStringLiteral("temp_project.otx"));
    const project::ProjectDocument document = documentOf(state());
    const auto writing = std::make_shared<WorkProgress>();
    view.showProgress(writing);
    progressShown = true;
    // Awaited into a variable: g++ 12 leaks the frame of a task awaited inside a condition.
    const std::optional<QString> written = co_await projects_.saveProject(document, temporaryPath, writing);
    view.hideProgress();
    progressShown = false;
    if (writing->isCancelled()) throw WorkCancelled();
    if (!written) throw std::runtime_error("Failed to generate project file");
    std::optional<QString> chosen = destination;
    if (!chosen) {
      chosen = co_await view.pickSaveFile(QStringLiteral("Save Project"), QStringLiteral("project.otx"),
                                          ProjectView::FileFilter::project);
      if (chosen && !chosen->endsWith(QStringLiteral(".otx"))) *chosen += QStringLiteral(".otx");
    }
    if (chosen) {
      const QString path = *chosen;
      PendingReplacement replacement(path, files_.journal());
      const auto copying = std::make_shared<WorkProgress>();
      view.showProgress(copying);
      progressShown = true;
      auto copy = async::onWorkerThread([from = temporaryPath, into = replacement.path(),
                                         target = replacement.target(),
                                         copying] { copyInto(from, into, target, copying.get()); });
      co_await copy;
      view.hideProgress();
      progressShown = false;
      if (copying->isCancelled()) throw WorkCancelled();
      replacement.commit();
      saved = true;
      markSaved(document, path);
      // The project holds these takes now: they are no longer work that only this run has.
      for (const project::ProjectTrack& t : document.tracks) {
        if (t.audioFilePath && files_.ownTakes.contains(*t.audioFilePath))
          files_.settledTakes.insert(*t.audioFilePath);
      }
      if (view.isShown()) view.showMessage(QStringLiteral("Project saved to ") + path, kMessageTime);
    }
  } catch (const WorkCancelled&) {
    // The musician stopped it: nothing of it stays, and nothing needs saying.
  } catch (...) {
    error = async::describe(std::current_exception());
  }
  if (progressShown) view.hideProgress();
  // Whether or not it was saved: the temporary archive never outlives the save.
  if (!temporaryPath.isEmpty() && QFile::exists(temporaryPath)) QFile::remove(temporaryPath);
  if (error.empty()) co_return saved;
  console::printLine("Save Error: " + error);
  if (view.isShown()) {
    co_await view.showDialog(QStringLiteral("Save Error"), QString::fromStdString(error),
                             ProjectView::DialogKind::error);
  }
  co_return false;
}

}  // namespace ostinel

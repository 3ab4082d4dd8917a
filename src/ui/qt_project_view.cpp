/*
 * Implements ProjectView over the main window: file pickers go through runFileDialog, short
 * messages go to the toast, and each question opens a modal overlay, awaits its closed signal and
 * then returns whatever answer is held in a local. Without a host, every question returns its
 * cancelling answer and shows nothing. At most one progress indicator is kept, in progress_, from
 * showProgress until hideProgress.
 */
#include "ui/qt_project_view.h"

#include <QCoro/QCoroSignal>

#include "ui/confirm_dialogs_p.h"
#include "ui/export_dialogs_p.h"
#include "ui/file_dialog_p.h"
#include "ui/modal_overlay_p.h"
#include "ui/project_dialogs_p.h"
#include "ui/toast_p.h"

namespace ostinel::ui {
namespace {

// Any filter other than project gets the audio filter.
QString filterFor(ProjectView::FileFilter filter) {
  return filter == ProjectView::FileFilter::project ? kProjectFilter : kAudioFilter;
}

}  // namespace

QtProjectView::QtProjectView(QWidget* host, Toast* toast) : host_(host), toast_(toast) {}

QtProjectView::~QtProjectView() = default;

// False once the host widget has been destroyed, since host_ then reads null.
bool QtProjectView::isShown() const {
  return host_ && host_->isVisible();
}

QCoro::Task<std::optional<QString>> QtProjectView::pickOpenFile(FileFilter filter) {
  const FileDialogRequest request{.mode = QFileDialog::AcceptOpen, .filter = filterFor(filter)};
  co_return co_await runFileDialog(host_, request);
}

QCoro::Task<std::optional<QString>> QtProjectView::pickSaveFile(QString title, QString proposedName,
                                                                FileFilter filter) {
  const FileDialogRequest request{.mode = QFileDialog::AcceptSave,
                                  .title = title,
                                  .filter = filterFor(filter),
                                  .proposedName = proposedName};
  co_return co_await runFileDialog(host_, request);
}

// Without a toast, the message is dropped.
void QtProjectView::showMessage(QString text, Millis duration) {
  if (toast_) toast_->showMessage(text, duration);
}

// Completes when the dialog closes, whichever button was used.
QCoro::Task<> QtProjectView::showDialog(QString title, QString body, DialogKind kind) {
  if (!host_) co_return;
  QPointer<ModalOverlay> dialog = showMessageDialog(host_, title, body, kind == DialogKind::error);
  co_await qCoro(dialog.data(), &ModalOverlay::closed);
}

QCoro::Task<ProjectView::SaveChoice> QtProjectView::askToSaveChanges(QString projectName) {
  if (!host_) co_return SaveChoice::cancel;
  // Kept here, not in the dialog: the answer outlives the dialog's closing.
  auto chosen = std::make_shared<SaveChoice>(SaveChoice::cancel);
  QPointer<ModalOverlay> dialog = ui::askToSaveChanges(host_, projectName, chosen.get());
  co_await qCoro(dialog.data(), &ModalOverlay::closed);
  co_return SaveChoice(*chosen);
}

QCoro::Task<std::optional<ProjectView::ExportChoice>> QtProjectView::chooseExportFormat() {
  if (!host_) co_return std::nullopt;
  // The answer stays nullopt unless written through the address passed to the dialog; the
  // coroutine frame keeps it alive across the await.
  std::optional<ExportChoice> chosen;
  QPointer<ModalOverlay> dialog = showExportFormatDialog(host_, &chosen);
  co_await qCoro(dialog.data(), &ModalOverlay::closed);
  co_return chosen;
}

QCoro::Task<std::optional<ProjectView::TracksChoice>> QtProjectView::chooseTracksExport() {
  if (!host_) co_return std::nullopt;
  // Same scheme as the format chooser: nullopt unless the dialog writes a choice.
  std::optional<TracksChoice> chosen;
  QPointer<ModalOverlay> dialog = showTracksExportDialog(host_, &chosen);
  co_await qCoro(dialog.data(), &ModalOverlay::closed);
  co_return chosen;
}

QCoro::Task<std::optional<QString>> QtProjectView::pickFolder(QString title) {
  // folder set asks runFileDialog for a directory instead of a file.
  const FileDialogRequest request{.mode = QFileDialog::AcceptOpen, .title = title, .folder = true};
  co_return co_await runFileDialog(host_, request);
}

QCoro::Task<ProjectView::ClipChoice> QtProjectView::askAboutClipping(std::int64_t clippedSamples) {
  if (!host_) co_return ClipChoice::cancel;
  // Starts as cancel, so a dialog closed without a choice cancels.
  ClipChoice chosen = ClipChoice::cancel;
  QPointer<ModalOverlay> dialog = ui::askAboutClipping(host_, clippedSamples, &chosen);
  co_await qCoro(dialog.data(), &ModalOverlay::closed);
  co_return chosen;
}

QCoro::Task<bool> QtProjectView::askToReplaceFiles(QString folder, QStringList names) {
  if (!host_) co_return false;
  // Kept here, not in the dialog: the answer outlives the dialog's closing.
  auto chosen = std::make_shared<bool>(false);
  QPointer<ModalOverlay> dialog = ui::askToReplaceFiles(host_, folder, names, chosen.get());
  co_await qCoro(dialog.data(), &ModalOverlay::closed);
  co_return *chosen;
}

// While an indicator is already shown, a second call is ignored and the progress passed in is
// dropped.
void QtProjectView::showProgress(std::shared_ptr<WorkProgress> progress) {
  if (host_ && !progress_) progress_ = showProgressIndicator(host_, std::move(progress));
}

// Clearing after finish lets the next showProgress open a new indicator; a call without an
// indicator only clears.
void QtProjectView::hideProgress() {
  if (progress_) progress_->finish();
  progress_.clear();
}

}  // namespace ostinel::ui

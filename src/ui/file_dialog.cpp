/*
 * Runs a QFileDialog as a coroutine. It sets the dialog up from the request, opens it without
 * blocking and awaits its finished signal. It yields the first selected path only when the dialog
 * was accepted.
 */
#include "ui/file_dialog_p.h"

#include <QCoro/QCoroSignal>

namespace ostinel::ui {

QCoro::Task<std::optional<QString>> runFileDialog(QPointer<QWidget> parent, FileDialogRequest request) {
  // A QPointer, because the dialog can be destroyed while the coroutine waits; each later use
  // checks it first.
  QPointer<QFileDialog> dialog = new QFileDialog(parent.data(), request.title);
  dialog->setAcceptMode(request.mode);
  dialog->setFileMode(request.mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                      : request.folder                       ? QFileDialog::Directory
                                                             : QFileDialog::ExistingFile);
  if (request.folder) dialog->setOption(QFileDialog::ShowDirsOnly);
  if (!request.filter.isEmpty()) dialog->setNameFilter(request.filter);
  if (!request.proposedName.isEmpty()) dialog->selectFile(request.proposedName);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  std::optional<QString> chosen;
  if (dialog && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
    chosen = dialog->selectedFiles().constFirst();
  }
  if (dialog) dialog->deleteLater();
  co_return chosen;
}

}  // namespace ostinel::ui

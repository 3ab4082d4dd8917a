/*
 * Runs the shared file dialog to pick one audio file to open.
 */
#include "ui/qt_file_picker.h"

#include <QApplication>

#include "ui/file_dialog_p.h"

namespace ostinel::ui {

QCoro::Task<std::optional<QString>> QtFilePicker::openAudioFile() {
  // An unset or destroyed parent reads as null, so the active window is used.
  QPointer<QWidget> parent = parent_ ? parent_ : QPointer<QWidget>(QApplication::activeWindow());
  const FileDialogRequest request{.mode = QFileDialog::AcceptOpen, .filter = kAudioFilter};
  co_return co_await runFileDialog(parent, request);
}

}  // namespace ostinel::ui

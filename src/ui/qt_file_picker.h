#pragma once

#include <QPointer>
#include <QWidget>

#include "mixer/file_picker.h"

namespace ostinel::ui {

// The track loader's open-file dialog: one audio file, no title, the "Audios" filter.
// The controller is built before the window, so the dialog's parent is given later (until
// then the active window is used).
class QtFilePicker : public FilePicker {
 public:
  explicit QtFilePicker(QWidget* parent = nullptr) : parent_(parent) {}
  void setParentWidget(QWidget* parent) { parent_ = parent; }

  QCoro::Task<std::optional<QString>> openAudioFile() override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace ostinel::ui

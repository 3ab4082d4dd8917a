#pragma once

#include <QString>
#include <memory>

#include "base/work_progress.h"

class QWidget;

namespace ostinel::ui {

class ModalOverlay;

// The dialogs of the project actions, each modal over `host` and returned open.
// A message with one "OK": red title for errors, white title and amber "OK" otherwise.
ModalOverlay* showMessageDialog(QWidget* host, const QString& title, const QString& body, bool error);
// A progress bar with the percentage of `progress`, followed as the work goes, and a
// "Cancel" button (or Escape) that cancels it; nothing else dismisses it.
ModalOverlay* showProgressIndicator(QWidget* host, std::shared_ptr<WorkProgress> progress);

}  // namespace ostinel::ui

#pragma once

#include <functional>

#include "ui/product_site_p.h"

class QWidget;

namespace ostinel::ui {

class ModalOverlay;

// What the welcome dialog's buttons lead to; the dialog closes itself first.
struct WelcomeActions {
  std::function<void()> calibrate;  // the audio settings
  std::function<void()> help;
  std::function<void()> doNotShowAgain;  // stores the flag; returns once it is written
};

ModalOverlay* showWelcomeDialog(QWidget* host, WelcomeActions actions);
ModalOverlay* showHelpDialog(QWidget* host, UrlOpener opener);
ModalOverlay* showAboutDialog(QWidget* host, UrlOpener opener);

// The help dialog's shortcut lines, in order (an empty entry is the small gap).
const QStringList& helpLines();

}  // namespace ostinel::ui

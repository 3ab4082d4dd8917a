#pragma once

#include <QString>

class QApplication;
class QWidget;

namespace ostinel::shell {

// The application description: title, dark theme with amber accent, US English, and the
// home screen.
class VarnoltApp {
 public:
  static inline const QString kTitle = QStringLiteral("Ostinel");

  // Theme and locale, applied to the whole application.
  static void applyTo(QApplication& app);
  // The home screen, bound to the one controller.
  static QWidget* buildHome();
};

}  // namespace ostinel::shell

#pragma once

#include <QString>

class QApplication;

namespace ostinel {
class MixerScreen;
}

namespace ostinel::shell {

// The application description: title, dark theme with amber accent, US English, and the
// home screen.
class VarnoltApp {
 public:
  static inline const QString kTitle = QStringLiteral("Ostinel");

  // Theme and locale, applied to the whole application.
  static void applyTo(QApplication& app);
  // The home screen, bound to the one controller.
  static MixerScreen* buildHome();
};

}  // namespace ostinel::shell

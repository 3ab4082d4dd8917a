#pragma once

#include <QString>

class QApplication;
class QWidget;

namespace ostinel {
class MixerScreen;
class MixerNotifier;
}  // namespace ostinel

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
  // Keeps `window`'s title on the project: "song — Ostinel", marked "*song — Ostinel" while
  // it holds unsaved changes ("Untitled" for a new project).
  static void titleAfterProject(QWidget& window, MixerNotifier& mixer);
};

}  // namespace ostinel::shell

#include "app/varnolt_app.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>

#include "app/mixer_provider.h"
#include "base/known_folders.h"
#include "mixer/mixer_notifier.h"
#include "project/session_folder.h"
#include "ui/mixer_screen.h"

namespace ostinel::shell {
namespace {

const QColor kAmber(0xFF, 0xB3, 0x00);
const QColor kBackground(0x12, 0x12, 0x12);  // the window
const QColor kSurface(0x1E, 0x1E, 0x1E);     // panels and dialogs
const QColor kText(0xE8, 0xE8, 0xE8);

QPalette darkAmberPalette() {
  QPalette p;
  p.setColor(QPalette::Window, kBackground);
  p.setColor(QPalette::WindowText, kText);
  p.setColor(QPalette::Base, kSurface);
  p.setColor(QPalette::AlternateBase, kBackground);
  p.setColor(QPalette::ToolTipBase, kSurface);
  p.setColor(QPalette::ToolTipText, kText);
  p.setColor(QPalette::Text, kText);
  p.setColor(QPalette::Button, kSurface);
  p.setColor(QPalette::ButtonText, kText);
  p.setColor(QPalette::BrightText, kAmber);
  p.setColor(QPalette::Highlight, kAmber);
  p.setColor(QPalette::HighlightedText, Qt::black);
  p.setColor(QPalette::Link, kAmber);
  p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x70));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
  return p;
}

}  // namespace

void VarnoltApp::applyTo(QApplication& app) {
  QApplication::setApplicationName(kTitle);
  QApplication::setApplicationDisplayName(kTitle);
  QApplication::setApplicationVersion(QStringLiteral(OSTINEL_VERSION));
  QApplication::setOrganizationName(kTitle);
  // Ties the window to the installed menu entry (its icon and name on Wayland too).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.ostinel.Ostinel"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/app_logo.png")));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  app.setPalette(darkAmberPalette());
}

void VarnoltApp::titleAfterProject(QWidget& window, MixerNotifier& mixer) {
  const auto update = [&window, &mixer] {
    // Qt puts the mark where "[*]" stands, and only while the window is modified.
    window.setWindowTitle(QStringLiteral("[*]%1 \u2014 %2").arg(mixer.project().projectName(), kTitle));
    window.setWindowModified(mixer.project().hasUnsavedChanges());
  };
  QObject::connect(&mixer.project(), &Project::projectStatusChanged, &window, update);
  update();
}

MixerScreen* VarnoltApp::buildHome() {
  // What loads of a killed run left half unpacked goes before anything new is unpacked.
  project::removeAbandonedSessions(known_folders::documents());
  MixerNotifier& mixer = mixerProvider();
  auto* screen = new MixerScreen(mixer, mixerScheduler());
  // The screen's own name, as the window's title now carries the project's too.
  screen->setAccessibleName(kTitle);
  screen->setProjectActions(
      {.load = [&mixer](ProjectView& view) { return mixer.project().loadProject(view); },
       .save = [&mixer](ProjectView& view) { return mixer.project().saveProject(view); },
       .exportMix = [&mixer](ProjectView& view) { return mixer.project().exportProject(view); },
       .saveAs = [&mixer](ProjectView& view) { return mixer.project().saveProjectAs(view); },
       .exportTracks = [&mixer](ProjectView& view) { return mixer.project().exportTracks(view); }});
  mixerFilePicker().setParentWidget(screen);
  return screen;
}

}  // namespace ostinel::shell

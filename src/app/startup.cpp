/*
 * Runs the start-up sequence as a coroutine: asks for microphone permission, sizes and centres the
 * window and queues its showing, initialises the services, then installs the home screen and ties
 * the window title to the project. The window is shown from the event loop, so it can appear while
 * services are still starting. A service failure is caught and recorded, and the home screen is
 * still built afterwards.
 */
#include "app/startup.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

#include "app/crash_log.h"
#include "app/mixer_provider.h"
#include "app/startup_probe.h"
#include "app/varnolt_app.h"
#include "base/async.h"
#include "base/console.h"
#include "base/log.h"
#include "base/microphone_permission.h"
#include "ui/mixer_screen.h"

namespace ostinel::shell {
namespace {

const log::Logger kLog("main");

// Falls back to the primary screen when the pointer lies over no screen.
QScreen* screenUnderPointer() {
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

Startup::Startup(QMainWindow& window, std::vector<ServiceInit> services)
    : window_(window), services_(std::move(services)) {}

QCoro::Task<> Startup::run() {
  const PermissionStatus permission = co_await requestMicrophonePermission();
  kLog.info("Windows Microphone Permission: " + permissionStatusText(permission));

  prepareWindow();
  co_await initServices();

  home_ = VarnoltApp::buildHome();
  installStartupProbe(home_);
  window_.setCentralWidget(home_);
  VarnoltApp::titleAfterProject(window_, mixerProvider());
}

void Startup::prepareWindow() {
  window_.setWindowTitle(VarnoltApp::kTitle);
  window_.setMinimumSize(800, 600);
  if (QScreen* screen = screenUnderPointer()) {
    // The current size grown to at least the 800×600 minimum, then centred on the screen's usable
    // area: a 640×480 window becomes 800×600.
    QRect frame(QPoint(), window_.size().expandedTo(window_.minimumSize()));
    frame.moveCenter(screen->availableGeometry().center());
    window_.setGeometry(frame);
  }
  // Shown while the services are still starting: start-up does not wait for the window.
  QTimer::singleShot(0, &window_, [this] {
    window_.show();
    window_.showMaximized();
    window_.raise();
    window_.activateWindow();
    window_.setFocus(Qt::ActiveWindowFocusReason);
    // Without a window manager (a kiosk or virtual display) nobody acts on the maximise
    // request: fill the screen ourselves once it has had its chance.
    QTimer::singleShot(250, &window_, [this] {
      QScreen* screen = window_.screen();
      // Acts only while the maximised state still holds, and resizes only when the frame does not
      // already match the usable area.
      if (screen == nullptr || !window_.isMaximized()) return;
      const QRect available = screen->availableGeometry();
      if (window_.frameGeometry().size() != available.size()) window_.setGeometry(available);
    });
  });
}

QCoro::Task<> Startup::initServices() {
  try {
    for (const ServiceInit& init : services_) co_await init();
  } catch (...) {
    // The exception is described inside the handler, where std::current_exception still refers to
    // the failure.
    const std::string error = async::describe(std::current_exception());
    console::printLine("FAILED TO INIT AUDIO/RECORDER: " + error);
    logCrashToDesktop("STARTUP INIT FAILED: " + error, async::currentStackTrace());
  }
}

}  // namespace ostinel::shell

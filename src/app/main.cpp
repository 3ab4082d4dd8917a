#include <QMainWindow>

#include "app/crash_log.h"
#include "app/error_hooks.h"
#include "app/startup.h"
#include "app/varnolt_app.h"
#include "base/async.h"
#include "base/log.h"
#include "recorder/recorder_service.h"

int main(int argc, char** argv) {
  using namespace ostinel;

  shell::OstinelApplication app(argc, argv);  // the toolkit comes first
  shell::installFrameworkErrorHook();
  shell::installPlatformErrorHook();
  shell::installFatalSignalHandlers();
  // A desktop window has no orientations to declare.

  log::setRootLevel(log::Level::All);
  log::printToConsole();

  shell::VarnoltApp::applyTo(app);
  QMainWindow window;
  shell::Startup startup(window, {
      // After the audio engine's init and before the metronome's.
      [] { return recorder::RecorderService::instance().init(); },
  });
  async::detach(startup.run());
  return app.exec();
}

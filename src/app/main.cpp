#include <QMainWindow>

#include "app/crash_log.h"
#include "app/error_hooks.h"
#include "app/startup.h"
#include "app/varnolt_app.h"
#include "app/widget_probe.h"
#include "audio/audio_service.h"
#include "audio/metronome_service.h"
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
  shell::installWidgetProbe();
  QMainWindow window;
  shell::Startup startup(window, {
      [] { return audio::AudioService::instance().init(); },
      [] { return recorder::RecorderService::instance().init(); },
      [] { return audio::MetronomeService::instance().init(); },
  });
  async::detach(startup.run());
  const int code = app.exec();
  // The metronome goes before the engine it plays on; neither waits for anything.
  audio::MetronomeService::instance().dispose();
  async::detach(audio::AudioService::instance().dispose());
  return code;
}

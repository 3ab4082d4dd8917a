#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "app/command_line.h"
#include "app/crash_log.h"
#include "app/error_hooks.h"
#include "app/mixer_provider.h"
#include "app/quit_signals.h"
#include "app/startup.h"
#include "app/varnolt_app.h"
#include "app/widget_probe.h"
#include "audio/audio_service.h"
#include "audio/metronome_service.h"
#include "base/async.h"
#include "base/log.h"
#include "mixer/duplex_input.h"
#include "mixer/output_clock.h"
#include "recorder/recorder_service.h"
#include "ui/mixer_screen.h"

namespace {

using namespace ostinel;

// Enough to tell help and version from the rest.
QStringList textArguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

// Start-up, then the files of the command line, once the home screen is on screen (its
// messages show only over a visible screen).
QCoro::Task<> startAndOpen(shell::Startup& startup, GivenFiles files) {
  co_await startup.run();
  if (!files.project && files.audioFiles.empty()) co_return;
  const QPointer<MixerScreen> home = startup.home();
  while (home && !home->isVisible()) co_await shell::mixerScheduler().delay(Millis(20));
  if (!home) co_return;
  co_await openGivenFiles(shell::mixerProvider(), home->projectView(), files);
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version need no display: they are answered before the toolkit starts.
  const shell::CommandLine early = shell::parseCommandLine(textArguments(argc, argv));
  if (early.action == shell::CommandLine::Action::showHelp ||
      early.action == shell::CommandLine::Action::showVersion) {
    std::fputs(early.output.toLocal8Bit().constData(), stdout);
    return 0;
  }

  shell::OstinelApplication app(argc, argv);  // the toolkit comes first
  shell::installFrameworkErrorHook();
  shell::installPlatformErrorHook();
  shell::installFatalSignalHandlers();
  // A desktop window has no orientations to declare.

  // Read again without the toolkit's own options (-platform and the like), which it took out
  // of argv.
  std::optional<QTemporaryDir> argumentLinks;  // for file names whose bytes are not text
  const shell::CommandLine asked =
      shell::parseCommandLine(shell::argumentsKeepingBytes(argc, argv, argumentLinks));
  if (asked.action == shell::CommandLine::Action::fail) {
    std::fputs(asked.output.toLocal8Bit().constData(), stderr);
    return 2;
  }

  log::setRootLevel(log::Level::All);
  log::printToConsole();

  shell::VarnoltApp::applyTo(app);
  shell::installWidgetProbe();
  // Logging out or Ctrl+C in a terminal ends the program as Quit does, but asks nothing and
  // deletes nothing: the next start offers the session back.
  shell::QuitOnSignals quitOnSignals(
      [] { async::detach(shell::mixerProvider().cleanupAndExit(MixerNotifier::UnsavedWork::keepSession)); });
#ifdef OSTINEL_TEST_HOOKS
  // Test builds only: a test makes the real program crash here and reads the crash log.
  if (qEnvironmentVariableIsSet("OSTINEL_TEST_CRASH")) QTimer::singleShot(0, [] { std::raise(SIGSEGV); });
#endif
  QMainWindow window;
  recorder::RecorderService::instance().setOutputClock(outputClockOf(audio::Engine::instance()));
  recorder::RecorderService::instance().setDuplexInput(std::make_shared<EngineDuplexInput>(audio::Engine::instance()));
  shell::Startup startup(window, {
                                     [] { return audio::AudioService::instance().init(); },
                                     [] { return recorder::RecorderService::instance().init(); },
                                     [] { return audio::MetronomeService::instance().init(); },
                                 });
  async::detach(startAndOpen(startup, asked.files));
  const int code = app.exec();
  // The metronome goes before the engine it plays on; neither waits for anything.
  audio::MetronomeService::instance().dispose();
  async::detach(audio::AudioService::instance().dispose());
  return code;
}

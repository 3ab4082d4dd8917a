/*
 * Tests start-up and the error hooks. Startup runs its service initialisers in order, stops at the
 * first that throws, logs it and writes it to the crash log, and still builds the mixer screen.
 * The window title follows the project's name and unsaved state. Exceptions from paint events and
 * timer slots are recorded while the program carries on.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <stdexcept>

#include "app/crash_log_support.h"
#include "app/error_hooks.h"
#include "app/varnolt_app.h"
#include "base/async.h"
#include "base/log.h"
#include "base/microphone_permission.h"
#include "mixer/fakes.h"
#include "mixer/mixer_notifier.h"
#include "support/manual_scheduler.h"
#include "support/test_support.h"
#include "ui/mixer_screen.h"

namespace ostinel::shell {
namespace {

// Stands in for a service that starts without trouble and records its name.
QCoro::Task<> succeed(std::vector<std::string>& calls, std::string name) {
  calls.push_back(std::move(name));
  co_return;
}

QCoro::Task<> fail(std::vector<std::string>& calls) {
  calls.push_back("recorder");
  // The co_return makes this a coroutine, so the exception is stored in the task and rethrown when
  // it is awaited rather than thrown by the call itself. The name is recorded first to show the
  // service was entered.
  throw std::runtime_error("Bad state: no microphone");
  co_return;
}

bool anyLineContains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(Startup, AFailingServiceSkipsTheRestIsRecordedAndTheScreenStillOpens) {
  testing::SandboxedFolders folders;
  testing::CrashLogSandbox crashLog;
  testing::ConsoleCapture console;
  log::setRootLevel(log::Level::All);
  log::printToConsole();
  // Fixed so that the permission line in the log is predictable. It is reset to nullopt after the
  // run, so other tests see the real state.
  setMicrophonePermissionForTests(PermissionStatus::denied);

  std::vector<std::string> calls;
  QMainWindow window;
  Startup startup(window, {[&] { return succeed(calls, "audio"); }, [&] { return fail(calls); },
                           [&] { return succeed(calls, "metronome"); }});
  QCoro::waitFor(startup.run());
  setMicrophonePermissionForTests(std::nullopt);
  log::setListener({});

  // "metronome" is missing because the failure skipped every later service.
  EXPECT_EQ(calls, (std::vector<std::string>{"audio", "recorder"}));
  const auto lines = console.lines();
  EXPECT_TRUE(anyLineContains(lines, ": Windows Microphone Permission: PermissionStatus.denied"));
  EXPECT_TRUE(anyLineContains(lines, "FAILED TO INIT AUDIO/RECORDER: Bad state: no microphone"));
  EXPECT_NE(crashLog.contents().find(" ---\nSTARTUP INIT FAILED: Bad state: no microphone\n"),
            std::string::npos);
  EXPECT_NE(qobject_cast<MixerScreen*>(window.centralWidget()), nullptr);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("[*]Untitled \u2014 Ostinel"));  // a new project
  EXPECT_EQ(window.minimumSize(), QSize(800, 600));

  // Showing and maximising happen on a later event-loop turn, so they are only checked after
  // events are processed.
  QCoreApplication::processEvents();  // the window's show callback runs after start-up
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
}

// The title names the project and marks it while it holds unsaved changes, as Qt draws the
// mark of a modified window.
TEST(Startup, TheWindowTitleNamesTheProjectAndMarksUnsavedChanges) {
  testing::SandboxedFolders folders;
  testing::FakePlayback playback;
  testing::FakeMetronome metronome;
  testing::FakeRecorder recorder;
  testing::FakeFilePicker picker;
  testing::FakeProjectService projects;
  testing::ManualScheduler scheduler;
  MixerNotifier mixer(MixerServices{playback, metronome, recorder, scheduler, picker, projects});
  QMainWindow window;
  VarnoltApp::titleAfterProject(window, mixer);
  window.show();
  // Reads the title the platform window carries, where Qt has already turned the [*] placeholder
  // into "*" or nothing.
  const auto shown = [&] { return window.windowHandle()->title(); };
  EXPECT_EQ(shown(), QStringLiteral("Untitled \u2014 Ostinel"));

  mixer.project().setBpm(90);
  EXPECT_EQ(shown(), QStringLiteral("*Untitled \u2014 Ostinel"));

  testing::FakeProjectView view;
  view.fileAnswer = folders.path() + "/song";
  bool saved = false;
  // The captures are passed as parameters because a coroutine lambda's captures die with the
  // temporary lambda object. The parameters live in the coroutine frame.
  async::detach([](MixerNotifier& m, ProjectView& v, bool& done) -> QCoro::Task<> {
    co_await m.project().saveProjectAs(v);
    done = true;
  }(mixer, view, saved));
  QElapsedTimer clock;
  clock.start();
  while (!saved && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(saved);
  EXPECT_EQ(shown(), QStringLiteral("song \u2014 Ostinel"));
  mixer.mix().toggleMute(0);
  EXPECT_EQ(shown(), QStringLiteral("*song \u2014 Ostinel"));
}

class ThrowingView : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { throw std::runtime_error("RenderFlex overflowed"); }
};

TEST(ErrorHooks, AViewThatFailsToPaintIsRecordedAndTheProgramGoesOn) {
  testing::CrashLogSandbox crashLog;
  ThrowingView view;
  view.resize(50, 50);
  QPaintEvent paint(QRect(0, 0, 50, 50));
  QApplication::sendEvent(&view, &paint);
  EXPECT_NE(crashLog.contents().find(" ---\nRenderFlex overflowed\n"), std::string::npos)
      << crashLog.contents();
  QApplication::sendEvent(&view, &paint);  // still alive, and a second record follows
  const std::string log = crashLog.contents();
  EXPECT_NE(log.find("RenderFlex overflowed", log.find("RenderFlex overflowed") + 1), std::string::npos);
}

TEST(ErrorHooks, AFailingTimerSlotIsRecordedAndTheLoopGoesOn) {
  testing::CrashLogSandbox crashLog;
  bool later = false;
  // This throws on the first loop turn, and the 5 ms timer after it must still fire within the 30
  // ms wait.
  QTimer::singleShot(0, [] { throw std::runtime_error("tick failed"); });
  QTimer::singleShot(5, [&] { later = true; });
  QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(30)));
  EXPECT_TRUE(later);
  EXPECT_NE(crashLog.contents().find(" ---\ntick failed\n"), std::string::npos);
}

}  // namespace
}  // namespace ostinel::shell

#include "app/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>
#include <QCoro/QCoroTimer>
#include <stdexcept>

#include "app/crash_log_support.h"
#include "app/error_hooks.h"
#include "base/log.h"
#include "base/microphone_permission.h"
#include "support/test_support.h"
#include "ui/mixer_screen.h"

namespace ostinel::shell {
namespace {

QCoro::Task<> succeed(std::vector<std::string>& calls, std::string name) {
  calls.push_back(std::move(name));
  co_return;
}

QCoro::Task<> fail(std::vector<std::string>& calls) {
  calls.push_back("recorder");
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
  setMicrophonePermissionForTests(PermissionStatus::denied);

  std::vector<std::string> calls;
  QMainWindow window;
  Startup startup(window, {[&] { return succeed(calls, "audio"); }, [&] { return fail(calls); },
                           [&] { return succeed(calls, "metronome"); }});
  QCoro::waitFor(startup.run());
  setMicrophonePermissionForTests(std::nullopt);
  log::setListener({});

  EXPECT_EQ(calls, (std::vector<std::string>{"audio", "recorder"}));
  const auto lines = console.lines();
  EXPECT_TRUE(anyLineContains(lines, ": Windows Microphone Permission: PermissionStatus.denied"));
  EXPECT_TRUE(anyLineContains(lines, "FAILED TO INIT AUDIO/RECORDER: Bad state: no microphone"));
  EXPECT_NE(crashLog.contents().find(" ---\nSTARTUP INIT FAILED: Bad state: no microphone\n"), std::string::npos);
  EXPECT_NE(qobject_cast<MixerScreen*>(window.centralWidget()), nullptr);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Ostinel"));
  EXPECT_EQ(window.minimumSize(), QSize(800, 600));

  QCoreApplication::processEvents();  // the window's show callback runs after start-up
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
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
  EXPECT_NE(crashLog.contents().find(" ---\nRenderFlex overflowed\n"), std::string::npos) << crashLog.contents();
  QApplication::sendEvent(&view, &paint);  // still alive, and a second record follows
  const std::string log = crashLog.contents();
  EXPECT_NE(log.find("RenderFlex overflowed", log.find("RenderFlex overflowed") + 1), std::string::npos);
}

TEST(ErrorHooks, AFailingTimerSlotIsRecordedAndTheLoopGoesOn) {
  testing::CrashLogSandbox crashLog;
  bool later = false;
  QTimer::singleShot(0, [] { throw std::runtime_error("tick failed"); });
  QTimer::singleShot(5, [&] { later = true; });
  QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(30)));
  EXPECT_TRUE(later);
  EXPECT_NE(crashLog.contents().find(" ---\ntick failed\n"), std::string::npos);
}

}  // namespace
}  // namespace ostinel::shell

/*
 * Tests logCrashToDesktop and the fatal-signal handlers against a sandboxed USERPROFILE desktop.
 * Each call appends a record under a timestamped header, an unreachable folder is ignored, and a
 * signal raised in a forked child leaves a record before the child dies.
 */
#include "app/crash_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "app/crash_log_support.h"

namespace ostinel::shell {
namespace {

// The timestamp runs to milliseconds, with three optional further digits for microseconds.
const std::string kHeader = R"(--- CRASH AT \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? ---)";

TEST(CrashLog, EachCrashAppendsOneRecordAndKeepsTheEarlierOnes) {
  testing::CrashLogSandbox sandbox;
  logCrashToDesktop("StateError: first", "#0 main\n#1 start");
  const std::string first = sandbox.contents();
  logCrashToDesktop("second", "");
  const std::string both = sandbox.contents();

  EXPECT_TRUE(std::regex_match(first, std::regex("\n" + kHeader + "\nStateError: first\n#0 main\n#1 start\n")))
      << first;
  ASSERT_TRUE(both.starts_with(first));
  EXPECT_TRUE(std::regex_match(both.substr(first.size()), std::regex("\n" + kHeader + "\nsecond\n\n")))
      << both.substr(first.size());
}

TEST(CrashLog, AnUnwritableLocationIsSwallowed) {
  setenv("USERPROFILE", "/nonexistent/folder/for/sure", 1);
  EXPECT_NO_THROW(logCrashToDesktop("lost", "stack"));
  unsetenv("USERPROFILE");
}

TEST(CrashLog, AFatalSignalLeavesARecordBeforeTheProcessDies) {
  testing::CrashLogSandbox sandbox;
  // The crash runs in a forked child, so the signal kills the child and not the test runner. The
  // child inherits the sandbox's USERPROFILE.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    installFatalSignalHandlers();
    std::raise(SIGSEGV);
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const std::string log = sandbox.contents();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("^\n" + kHeader + "\nFatal signal SIGSEGV \\(segmentation fault\\)\n")))
      << log;
  // Whatever follows the header and signal line is the stack trace.
  EXPECT_GT(log.size(), static_cast<std::size_t>(m.length())) << "a stack trace follows";
  EXPECT_TRUE(log.ends_with("\n"));
}

}  // namespace
}  // namespace ostinel::shell

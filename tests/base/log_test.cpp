/*
 * Checks how log records are written to the console and how the root logger filters them. Nothing
 * is printed while there is no listener, records below the root level are dropped, and Level::All
 * lets even the finest records through.
 */
#include <gtest/gtest.h>

#include <regex>

#include "base/log.h"
#include "support/test_support.h"

namespace ostinel::log {
namespace {

// Builds a time point from local calendar fields. tm_isdst = -1 lets mktime decide on daylight
// saving, so the formatted local time reads back as the given fields.
WallClock::time_point localTime(int year, int month, int day, int h, int m, int s, int micros) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return WallClock::from_time_t(std::mktime(&t)) + std::chrono::microseconds(micros);
}

TEST(ConsoleLine, ShowsLevelLocalTimeAndMessageWithMicrosecondsOnlyWhenPresent) {
  struct Case {
    Level level;
    int micros;
    const char* expected;
  };
  // Microseconds that make whole milliseconds print three fraction digits, so 123000 gives .123
  // and 0 gives .000. Any other value prints six digits, so 7 gives .000007.
  const Case cases[] = {
      {Level::Info, 123000, "INFO: 2026-03-04 05:06:07.123: hello"},
      {Level::Severe, 123456, "SEVERE: 2026-03-04 05:06:07.123456: hello"},
      {Level::Warning, 0, "WARNING: 2026-03-04 05:06:07.000: hello"},
      {Level::Fine, 7, "FINE: 2026-03-04 05:06:07.000007: hello"},
      {Level::Finest, 999999, "FINEST: 2026-03-04 05:06:07.999999: hello"},
  };
  for (const Case& c : cases) {
    Record record{c.level, "hello", "AudioService", localTime(2026, 3, 4, 5, 6, 7, c.micros),
                  "an error", "a stack"};
    EXPECT_EQ(formatConsoleLine(record), c.expected);  // error and stack stay off the console
  }
}

TEST(RootLog, PublishesNothingBeforeAListenerAndEverythingAtLevelAll) {
  testing::ConsoleCapture console;
  const Logger logger("RecorderService");
  setListener({});
  logger.info("before any listener");

  setRootLevel(Level::Info);
  printToConsole();
  logger.fine("below the root level");
  logger.warning("passes");

  setRootLevel(Level::All);
  logger.finest("now everything passes");
  setListener({});

  const auto lines = console.lines();
  // Only the warning and the finest record are printed. The first info came before any listener,
  // and the fine record fell below the Info root level.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(WARNING: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}(\d{3})?: passes)")));
  EXPECT_TRUE(lines[1].starts_with("FINEST: ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(": now everything passes")) << lines[1];
}

}  // namespace
}  // namespace ostinel::log

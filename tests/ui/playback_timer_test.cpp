// The time display: its texts and colours, the running time of each run, and the free-space
// queries with their warning and stop.
#include <gtest/gtest.h>

#include "support/fake_free_space.h"
#include "support/manual_scheduler.h"
#include "ui/available_time_p.h"
#include "ui/playback_timer_p.h"
#include "ui/theme_p.h"

namespace ostinel::testing {
namespace {

using ui::theme::kAmber;
using ui::theme::kGreenAccent;
using ui::theme::kRedAccent;

TEST(AvailableTime, TextAndColourFollowTheMinutesLeft) {
  const std::tuple<double, const char*, QColor> rows[] = {
      {-1.0, "Unknown", QColor(255, 255, 255, 138)},
      {5.01, "05 min", kGreenAccent},
      {5.0, "05 min", kAmber},
      {2.01, "02 min", kAmber},
      {2.0, "Zbývají 2 minuty!", kRedAccent},
      {0.5, "Zbývají 0 minuty!", kRedAccent},
      {0.49, "DISK FULL - STOP", kRedAccent},
      {0.0, "DISK FULL - STOP", kRedAccent},
      {59.9, "59 min", kGreenAccent},
      {90.0, "01 hod : 30 min", kGreenAccent},
      {1440.0, "1 den : 00 hod : 00 min", kGreenAccent},
      {2 * 1440.0 + 127, "2 dní : 02 hod : 07 min", kGreenAccent},
  };
  for (const auto& [minutes, text, colour] : rows) {
    const ui::AvailableTime shown = ui::availableTime(minutes);
    EXPECT_EQ(shown.text, QString::fromUtf8(text)) << minutes;
    EXPECT_EQ(shown.colour, colour) << minutes;
  }
}

TEST(AvailableTime, RunningTimeAndDiskSpaceTexts) {
  using std::chrono::microseconds;
  const std::pair<long long, const char*> times[] = {{0, "00.000"},
                                                     {7'250'000, "07.250"},
                                                     {75'500'000, "75.500"},
                                                     {125'000'000, "125.000"},
                                                     {999'999, "00.999"}};
  for (const auto& [us, text] : times) EXPECT_EQ(ui::runningTimeText(microseconds(us)), text) << us;
  EXPECT_EQ(ui::diskSpaceText(104857600), "Disk space: 100.0 MB");
  EXPECT_EQ(ui::diskSpaceText(0), "Disk space: 0.0 MB");
}

class TimerTest : public ::testing::Test {
 protected:
  ManualScheduler clock;
  FakeFreeSpace space;
  std::vector<std::pair<QString, Millis>> messages;
  int diskFullCalls = 0;
  ui::PlaybackTimer timer{clock,
                          space,
                          176400,
                          {.showMessage =
                               [this](const QString& text, Millis duration, ui::ToastStyle) {
                                 messages.push_back({text, duration});
                               },
                           .diskFull = [this] { ++diskFullCalls; }}};
};

TEST_F(TimerTest, UnknownUntilTheFirstQueryThenTheFallbackWhenTheDiskCannotBeAsked) {
  space.bytes.reset();
  EXPECT_EQ(timer.available().text, "Unknown");
  EXPECT_EQ(timer.diskLine(), "");
  clock.advance(Millis(0));
  // 100 MiB at the real rate of a stereo take: 104857600 / 176400 / 60 = 9.9 minutes.
  EXPECT_EQ(timer.available().text, "09 min");
  EXPECT_EQ(timer.available().colour, kGreenAccent);
  EXPECT_EQ(timer.diskLine(), "Disk space: 100.0 MB");
  EXPECT_TRUE(messages.empty()) << "a failed query shows nothing";
}

TEST_F(TimerTest, EachRunCountsFromZeroAndItsLengthStaysAfterTheStop) {
  EXPECT_FALSE(timer.isTicking());
  timer.setInputs(true, false, 1);
  EXPECT_TRUE(timer.isTicking());
  clock.advance(Millis(7250));
  EXPECT_EQ(timer.runningText(), "07.250");
  EXPECT_EQ(timer.runningColour(), QColor(Qt::white));
  timer.setInputs(false, false, 1);
  EXPECT_FALSE(timer.isTicking()) << "no frames while nothing runs";
  clock.advance(Millis(3000));
  EXPECT_EQ(timer.runningText(), "07.250");
  timer.setInputs(false, true, 1);
  EXPECT_EQ(timer.runningText(), "00.000");
  EXPECT_EQ(timer.runningColour(), ui::theme::kRed);
  timer.setInputs(true, true, 1);  // playback joins the take: the same run
  clock.advance(Millis(1500));
  EXPECT_EQ(timer.runningText(), "01.500");
}

TEST_F(TimerTest, DuringATakeWarnsEveryQueryBelowTwoMinutesAndStopsBelowHalfAMinute) {
  clock.advance(Millis(0));
  timer.setInputs(true, true, 1);
  space.bytes = std::int64_t{176400} * 60 * 2;  // exactly two minutes: no warning yet
  clock.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(timer.available().text, "Zbývají 2 minuty!");
  space.bytes = *space.bytes - 1;
  clock.advance(ui::PlaybackTimer::kQueryPeriod * 2);
  const std::pair<QString, Millis> warning{"Warning: Disk space is very low! (< 2 mins remaining)",
                                           Millis(4000)};
  EXPECT_EQ(messages, (std::vector{warning, warning}));
  EXPECT_EQ(diskFullCalls, 0);
  space.bytes = std::int64_t{176400} * 30;  // half a minute is still enough
  clock.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_EQ(diskFullCalls, 0);
  space.bytes = std::int64_t{176400} * 29;
  clock.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_EQ(messages.back(), (std::pair<QString, Millis>{"DISK FULL - RECORDING STOPPED!", Millis(4000)}));
  EXPECT_EQ(diskFullCalls, 1);

  // Two tracks being recorded halve the time left.
  timer.setInputs(false, false, 2);
  space.bytes = std::int64_t{176400} * 60 * 20;
  clock.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_EQ(timer.available().text, "10 min");
  space.bytes = 0;
  clock.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_EQ(timer.available().text, "DISK FULL - STOP");
  EXPECT_EQ(diskFullCalls, 1) << "no guard outside a take";
}

}  // namespace
}  // namespace ostinel::testing

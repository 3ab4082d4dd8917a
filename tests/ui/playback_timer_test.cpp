// The time display: its texts and colours, the song's position, and the free-space queries
// with their warning and stop.
#include <gtest/gtest.h>

#include "mixer/song_clock.h"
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

// Minutes left are truncated, so 59.9 shows as 59. More than 5 minutes shows green, down to just
// over 2 minutes amber, and 2 minutes or less red. Below 0.5 minutes shows as full, and a negative
// value means unknown. 2 * 1440 + 127 minutes splits into 2 days, 2 hours and 7 minutes.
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

// Frames are turned into whole milliseconds, rounding down: 44 / 44100 s is about 0.998 ms, which
// shows 0, and 45 frames shows 1. 158760000 frames is 3600 s, which stays "60:00.000" with no hour
// field. Negative frames show as zero.
TEST(AvailableTime, SongPositionAndDiskSpaceTexts) {
  const std::pair<std::int64_t, const char*> times[] = {
      {0, "0:00.000"},   {44, "0:00.000"},  // the millisecond it lies in
      {45, "0:00.001"},  {319'725, "0:07.250"}, {5'512'500, "2:05.000"}, {158'760'000, "60:00.000"},
      {-100, "0:00.000"}};
  for (const auto& [frames, text] : times) EXPECT_EQ(ui::songTimeText(frames, 44100), text) << frames;
  // 104857600 bytes is 100 x 1024 x 1024, so one MB here is 1024 x 1024 bytes.
  EXPECT_EQ(ui::diskSpaceText(104857600), "Disk space: 100.0 MB");
  EXPECT_EQ(ui::diskSpaceText(0), "Disk space: 0.0 MB");
}

// Bar and beat on the metronome's grid: a beat begins on the frame its click sounds on.
TEST(AvailableTime, BarAndBeatFollowTheTempoAndTimeSignature) {
  struct Case {
    std::int64_t frame;
    int bpm;
    int beatsPerBar;
    const char* text;
  };
  const Case cases[] = {
      {0, 120, 4, "1.1"},      {22'049, 120, 4, "1.1"}, {22'050, 120, 4, "1.2"},
      {88'200, 120, 4, "2.1"}, {88'200, 120, 3, "2.2"}, {132'300, 120, 3, "3.1"},
      {26'460, 100, 4, "1.2"}, {26'459, 100, 4, "1.1"}, {44'100 * 60, 90, 7, "13.7"},
      {19'894, 133, 4, "1.1"}, {19'895, 133, 4, "1.2"}, {5 * 44'100, 60, 1, "6.1"},
  };
  // A beat lasts 44100 x 60 / bpm frames, for example 22050 at 120 BPM. Frame 88200 is beat index
  // 4, which gives 2.1 in 4/4 and 2.2 in 3/4. At 90 BPM one minute is 90 beats, and 90 = 12 x 7 +
  // 6 gives 13.7. At 133 BPM a beat lasts 19894.7 frames, so frame 19895 already lies in beat 2.
  for (const Case& c : cases) {
    const BarBeat at = barBeatAt(c.frame, c.bpm, c.beatsPerBar, 44100);
    EXPECT_EQ(ui::barBeatText(at.bar, at.beat), c.text) << c.frame << " at " << c.bpm << "/" << c.beatsPerBar;
  }
}

// The timer runs on a manual clock and a fake disk, at 176400 bytes per second of a take. Its
// callbacks record each message, count the disk-full stops, and report `song` as the position.
class TimerTest : public ::testing::Test {
 protected:
  ManualScheduler clock;
  FakeFreeSpace space;
  std::vector<std::pair<QString, Millis>> messages;
  int diskFullCalls = 0;
  std::int64_t song = 0;  // what the controller reports
  ui::PlaybackTimer timer{clock,
                          space,
                          176400,
                          {.showMessage =
                               [this](const QString& text, Millis duration, ui::ToastStyle) {
                                 messages.push_back({text, duration});
                               },
                           .diskFull = [this] { ++diskFullCalls; },
                           .songFrame = [this] { return song; }}};
};

TEST_F(TimerTest, UnknownUntilTheFirstQueryThenTheFallbackWhenTheDiskCannotBeAsked) {
  // With no free-space answer, the timer shows "Unknown" and an empty disk line until the first
  // query runs at time zero.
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

// The display shows the song's position the controller reports, repainted every frame
// while a playback or take runs and at every change of the inputs otherwise.
TEST_F(TimerTest, ShowsTheSongsPositionAndTicksOnlyWhileSomethingRuns) {
  EXPECT_FALSE(timer.isTicking());
  EXPECT_EQ(timer.runningText(), "0:00.000");
  EXPECT_EQ(timer.barBeat(), "1.1");
  song = 319'725;  // a seek while stopped
  // 319725 frames is 7.25 s, which is 14.5 beats at 120 BPM: beat index 14 gives bar 4, beat 3.
  timer.setInputs(false, false, 1);
  EXPECT_EQ(timer.runningText(), "0:07.250");
  EXPECT_EQ(timer.barBeat(), "4.3");
  timer.setInputs(true, false, 1);
  EXPECT_TRUE(timer.isTicking());
  // The running text is white while only the first input is set and red once the second is set.
  EXPECT_EQ(timer.runningColour(), QColor(Qt::white));
  // At 60 BPM in 3/4, 7.25 s is beat index 7 = 2 x 3 + 1, which gives 3.2.
  timer.setSong(60, 3);
  EXPECT_EQ(timer.barBeat(), "3.2");
  timer.setInputs(false, false, 1);
  EXPECT_FALSE(timer.isTicking()) << "no frames while nothing runs";
  timer.setInputs(false, true, 1);
  EXPECT_TRUE(timer.isTicking());
  EXPECT_EQ(timer.runningColour(), ui::theme::kRed);
}

TEST_F(TimerTest, DuringATakeWarnsEveryQueryBelowTwoMinutesAndStopsBelowHalfAMinute) {
  clock.advance(Millis(0));
  timer.setInputs(true, true, 1);
  // At exactly two minutes the text already takes its red form, but the warning needs strictly
  // less.
  space.bytes = std::int64_t{176400} * 60 * 2;  // exactly two minutes: no warning yet
  clock.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(timer.available().text, "Zbývají 2 minuty!");
  space.bytes = *space.bytes - 1;
  // Each query below two minutes warns again, so two periods give two identical 4000 ms messages.
  clock.advance(ui::PlaybackTimer::kQueryPeriod * 2);
  const std::pair<QString, Millis> warning{"Warning: Disk space is very low! (< 2 mins remaining)",
                                           Millis(4000)};
  EXPECT_EQ(messages, (std::vector{warning, warning}));
  EXPECT_EQ(diskFullCalls, 0);
  space.bytes = std::int64_t{176400} * 30;  // half a minute is still enough
  clock.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_EQ(diskFullCalls, 0);
  space.bytes = std::int64_t{176400} * 29;
  // 29 s triggers the stop once, with its own 4000 ms message.
  clock.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_EQ(messages.back(), (std::pair<QString, Millis>{"DISK FULL - RECORDING STOPPED!", Millis(4000)}));
  EXPECT_EQ(diskFullCalls, 1);

  // Two tracks being recorded halve the time left.
  timer.setInputs(false, false, 2);
  // Twenty minutes of bytes shared by two tracks leaves 10 minutes.
  space.bytes = std::int64_t{176400} * 60 * 20;
  clock.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_EQ(timer.available().text, "10 min");
  // An empty disk still shows as full, but with the second input unset no stop is called.
  space.bytes = 0;
  clock.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_EQ(timer.available().text, "DISK FULL - STOP");
  EXPECT_EQ(diskFullCalls, 1) << "no guard outside a take";
}

}  // namespace
}  // namespace ostinel::testing

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/manual_scheduler.h"
#include "ui/mouse.h"
#include "ui/time_slider_p.h"

namespace ostinel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class TimeSliderTest : public ::testing::Test {
 protected:
  TimeSliderTest() : slider(clock) {
    slider.resize(520, 36);
    slider.show();
  }
  QPointF at(double value) const { return {10 + (slider.width() - 20) * value, 18}; }

  ManualScheduler clock;
  ui::TimeSlider slider;
};

TEST_F(TimeSliderTest, RunsItsOwnClockFromTheStartPosition) {
  slider.setInputs(false, seconds(10), milliseconds(2500));
  EXPECT_DOUBLE_EQ(slider.value(), 0.25);
  slider.setInputs(true, seconds(10), milliseconds(2500));
  EXPECT_DOUBLE_EQ(slider.value(), 0.25);
  clock.advance(seconds(1));
  EXPECT_DOUBLE_EQ(slider.value(), 0.35);

  // After a stop the thumb stays where the clock stopped; the next start goes back to the
  // start position.
  slider.setInputs(false, seconds(10), milliseconds(2500));
  clock.advance(seconds(3));
  EXPECT_DOUBLE_EQ(slider.value(), 0.35);
  EXPECT_FALSE(slider.clockRunning());
  slider.setInputs(true, seconds(10), milliseconds(2500));
  EXPECT_DOUBLE_EQ(slider.value(), 0.25);

  // It stops at the right end when the clock passes the length.
  clock.advance(seconds(20));
  EXPECT_DOUBLE_EQ(slider.value(), 1.0);
}

TEST_F(TimeSliderTest, SeeksOnceOnReleaseAndNotWhileDragging) {
  QSignalSpy seeks(&slider, &ui::TimeSlider::seekRequested);
  slider.setInputs(true, seconds(10), Micros(0));
  mouseAt(&slider, QEvent::MouseButtonPress, at(0.6));
  EXPECT_NEAR(slider.value(), 0.6, 1e-3);
  clock.advance(seconds(2));
  EXPECT_NEAR(slider.value(), 0.6, 1e-3);  // the clock does not move a held thumb
  EXPECT_EQ(seeks.size(), 0);
  mouseAt(&slider, QEvent::MouseMove, at(0.3));
  EXPECT_NEAR(slider.value(), 0.3, 1e-3);
  mouseAt(&slider, QEvent::MouseButtonRelease, at(0.3));
  ASSERT_EQ(seeks.size(), 1);
  EXPECT_NEAR(seeks.at(0).at(0).toDouble(), 0.3, 1e-3);

  // While playing, the seek takes effect at once and the clock runs on from there; the
  // state's later start position does not move the thumb again.
  const double released = seeks.at(0).at(0).toDouble();
  slider.setInputs(true, seconds(10), milliseconds(std::llround(10000 * released)));
  clock.advance(seconds(1));
  EXPECT_NEAR(slider.value(), released + 0.1, 1e-3);
}

TEST_F(TimeSliderTest, PressAndReleaseWithoutMovingSeeksThere) {
  QSignalSpy seeks(&slider, &ui::TimeSlider::seekRequested);
  slider.setInputs(false, seconds(10), Micros(0));
  mouseAt(&slider, QEvent::MouseButtonPress, at(0.6));
  mouseAt(&slider, QEvent::MouseButtonRelease, at(0.6));
  ASSERT_EQ(seeks.size(), 1);
  EXPECT_DOUBLE_EQ(seeks.at(0).at(0).toDouble(), 0.6);
  EXPECT_DOUBLE_EQ(slider.value(), 0.6);
}

TEST_F(TimeSliderTest, FollowsTheStartPositionOnlyWhileStopped) {
  slider.setInputs(false, seconds(10), Micros(0));
  slider.setInputs(false, seconds(10), seconds(4));  // an arrow key's seek while stopped
  EXPECT_DOUBLE_EQ(slider.value(), 0.4);

  slider.setInputs(true, seconds(10), seconds(4));
  slider.setInputs(true, seconds(10), seconds(9));  // while playing: the thumb stays
  EXPECT_DOUBLE_EQ(slider.value(), 0.4);
  slider.setInputs(false, seconds(10), seconds(9));
  slider.setInputs(true, seconds(10), seconds(9));  // the next start goes there
  EXPECT_DOUBLE_EQ(slider.value(), 0.9);
}

TEST_F(TimeSliderTest, ReturnsToZeroWhenTheLengthGoes) {
  slider.setInputs(false, seconds(10), seconds(5));
  slider.setInputs(false, Micros(0), seconds(5));
  slider.setInputs(false, seconds(10), seconds(5));
  EXPECT_DOUBLE_EQ(slider.value(), 0.0);

  slider.setInputs(false, Micros(999), Micros(500));  // below one millisecond
  EXPECT_DOUBLE_EQ(slider.value(), 0.0);
}

}  // namespace
}  // namespace ostinel::testing

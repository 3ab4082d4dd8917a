#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

#include "mixer/mixer_notifier.h"
#include "ui/mouse.h"
#include "ui/time_slider_p.h"

namespace ostinel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The slider over a song frame that the test moves as the controller would: a seek puts it
// where the slider asked.
class TimeSliderTest : public ::testing::Test {
 protected:
  TimeSliderTest() : slider([this] { return frame; }) {
    slider.resize(520, 36);
    slider.show();
    QObject::connect(&slider, &ui::TimeSlider::seekRequested, [this](double fraction) {
      frame = std::llround(fraction * static_cast<double>(Transport::framesAt(length)));
    });
  }
  QPointF at(double value) const { return {10 + (slider.width() - 20) * value, 18}; }
  static std::int64_t framesOf(milliseconds ms) { return Transport::framesAt(ms); }

  Micros length = seconds(10);
  std::int64_t frame = 0;
  ui::TimeSlider slider;
};

// Counts the slider's paints.
class Paints : public QObject {
 public:
  explicit Paints(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

// While playing the thumb follows the song's frame on the display's frames, without any new
// input: through a loop's jump back too, which a clock of its own could not know of.
TEST_F(TimeSliderTest, FollowsTheSongFrameOnEveryDisplayFrameWhilePlaying) {
  frame = framesOf(milliseconds(2500));
  slider.setInputs(true, length, milliseconds(2500));
  EXPECT_TRUE(slider.clockRunning());
  EXPECT_DOUBLE_EQ(slider.value(), 0.25);
  QTest::qWait(50);

  Paints paints(&slider);
  frame = framesOf(milliseconds(6000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 1000)) << "repainted with no new input";
  EXPECT_DOUBLE_EQ(slider.value(), 0.6);
  frame = framesOf(milliseconds(3000));  // the loop's out point sent it back to its in point
  EXPECT_DOUBLE_EQ(slider.value(), 0.3);
  frame = framesOf(milliseconds(20000));
  EXPECT_DOUBLE_EQ(slider.value(), 1.0) << "stops at the right end";

  // At rest nothing ticks; the thumb stands where the controller says the song stands.
  frame = framesOf(milliseconds(4000));
  slider.setInputs(false, length, milliseconds(4000));
  EXPECT_FALSE(slider.clockRunning());
  EXPECT_DOUBLE_EQ(slider.value(), 0.4);
}

TEST_F(TimeSliderTest, SeeksOnceOnReleaseAndNotWhileDragging) {
  QSignalSpy seeks(&slider, &ui::TimeSlider::seekRequested);
  slider.setInputs(true, length, Micros(0));
  mouseAt(&slider, QEvent::MouseButtonPress, at(0.6));
  EXPECT_NEAR(slider.value(), 0.6, 1e-3);
  frame = framesOf(milliseconds(2000));
  EXPECT_NEAR(slider.value(), 0.6, 1e-3) << "playback does not move a held thumb";
  EXPECT_EQ(seeks.size(), 0);
  mouseAt(&slider, QEvent::MouseMove, at(0.3));
  EXPECT_NEAR(slider.value(), 0.3, 1e-3);
  mouseAt(&slider, QEvent::MouseButtonRelease, at(0.3));
  ASSERT_EQ(seeks.size(), 1);
  EXPECT_NEAR(seeks.at(0).at(0).toDouble(), 0.3, 1e-3);
  EXPECT_NEAR(slider.value(), 0.3, 1e-3) << "the song goes on from there";
}

TEST_F(TimeSliderTest, PressAndReleaseWithoutMovingSeeksThere) {
  QSignalSpy seeks(&slider, &ui::TimeSlider::seekRequested);
  slider.setInputs(false, length, Micros(0));
  mouseAt(&slider, QEvent::MouseButtonPress, at(0.6));
  mouseAt(&slider, QEvent::MouseButtonRelease, at(0.6));
  ASSERT_EQ(seeks.size(), 1);
  EXPECT_DOUBLE_EQ(seeks.at(0).at(0).toDouble(), 0.6);
  EXPECT_DOUBLE_EQ(slider.value(), 0.6);
}

TEST_F(TimeSliderTest, StandsAtZeroWithoutALength) {
  frame = framesOf(milliseconds(5000));
  slider.setInputs(false, Micros(0), milliseconds(5000));
  EXPECT_DOUBLE_EQ(slider.value(), 0.0);
}

}  // namespace
}  // namespace ostinel::testing

/*
 * Tests the gain and pan readout texts, then, on the full screen, the readouts of the track
 * faders, a pan knob and the master fader. The readouts show on hover and during a drag, follow
 * values set elsewhere, and a double-click puts the control back through the controller. The last
 * test checks how a double-click and a lone click fall into undo steps. The fixture picks a
 * track's strip and turns a fader value into the point on its cap, so a press there sets that
 * value.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

#include "ui/channel_strip.h"
#include "ui/fader_p.h"
#include "ui/knob.h"
#include "ui/master_channel_strip.h"
#include "ui/mouse.h"
#include "ui/readout_text_p.h"
#include "ui/screen_fixture.h"
#include "ui/track_scroll_area_p.h"

namespace ostinel::testing {
namespace {

// Gain is shown as 20 x log10(gain) to one decimal. For example, 0.994 gives about -0.052, which
// rounds to -0.1, and 0.9999 gives about -0.0009, which is shown without a sign. Zero, negative
// zero and NaN all read "-inf dB".
TEST(ReadoutText, GainInDecibelsWithOneDecimal) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "0.0 dB"},
      {0.5, "-6.0 dB"},
      {0.25, "-12.0 dB"},
      {0.1, "-20.0 dB"},
      {0.001, "-60.0 dB"},
      {0.9999, "0.0 dB"},  // not "-0.0 dB"
      {0.994, "-0.1 dB"},
      {1e-9, "-180.0 dB"},
      {0.0, "-inf dB"},
      {-0.0, "-inf dB"},
      {std::numeric_limits<double>::quiet_NaN(), "-inf dB"},
  };
  for (const auto& [gain, expected] : cases) EXPECT_EQ(ui::gainText(gain), expected) << gain;
}

TEST(ReadoutText, PanAsLeftCentreOrRightPercent) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "C"},       {-0.0, "C"},     {0.004, "C"},     {-0.004, "C"},   {0.35, "R 35%"},
      {-0.35, "L 35%"}, {1.0, "R 100%"}, {-1.0, "L 100%"}, {0.006, "R 1%"}, {-0.999, "L 100%"},
  };
  for (const auto& [pan, expected] : cases) EXPECT_EQ(ui::panText(pan), expected) << pan;
}

// The readouts over the desk's faders and knobs, and the double-click that sets a control
// back, both through the controller as a drag is.
class ReadoutTest : public ScreenTest {
 protected:
  ui::ChannelStrip& strip(int k) const { return *screen->trackArea()->strips()[static_cast<std::size_t>(k)]; }
  static QPointF faderAt(const ui::Fader& fader, double value) {
    return {fader.width() / 2.0, fader.capCentreY(value)};
  }
};

TEST_F(ReadoutTest, AFaderReadsInDecibelsOnHoverAndWhileDraggedAndADoubleClickGoesBackToUnity) {
  ui::Fader& fader = *strip(2).fader();
  EXPECT_FALSE(fader.readout().isShown());
  // Hovering alone shows the current value (unity, 0.0 dB) without moving the fader.
  hover(&fader, faderAt(fader, 0.5));
  EXPECT_TRUE(fader.readout().isShown());
  EXPECT_EQ(fader.readout().text(), "0.0 dB");

  // The press jumps the fader to the pointer, so the volume becomes 0.5 (-6.0 dB) at once.
  mouseAt(&fader, QEvent::MouseButtonPress, faderAt(fader, 0.5));
  EXPECT_NEAR(track(2).volume, 0.5, 1e-9);
  EXPECT_EQ(fader.readout().text(), "-6.0 dB");
  mouseAt(&fader, QEvent::MouseMove, faderAt(fader, 0.25));
  EXPECT_NEAR(track(2).volume, 0.25, 1e-9);
  EXPECT_EQ(fader.readout().text(), "-12.0 dB") << "follows the drag";
  unhover(&fader);
  EXPECT_TRUE(fader.readout().isShown()) << "a drag that leaves the fader keeps its readout";
  mouseAt(&fader, QEvent::MouseButtonRelease, faderAt(fader, 0.25));
  EXPECT_FALSE(fader.readout().isShown());

  // Values set elsewhere show too while the pointer is over the fader.
  hover(&fader, faderAt(fader, 0.25));
  // A change made through the controller updates the hovered readout.
  mixer.mix().updateVolume(2, 0.1);
  EXPECT_EQ(fader.readout().text(), "-20.0 dB");
  // The double-click ends at unity, not at the 0.6 its first press jumped to.
  doubleClick(&fader, faderAt(fader, 0.6));
  EXPECT_EQ(track(2).volume, 1.0);
  EXPECT_EQ(fader.value(), 1.0);
  EXPECT_EQ(fader.readout().text(), "0.0 dB");
  unhover(&fader);
  EXPECT_FALSE(fader.readout().isShown());
  EXPECT_EQ(track(3).volume, 1.0) << "the other strips are untouched";
}

TEST_F(ReadoutTest, APanKnobReadsLeftCentreRightAndADoubleClickCentresIt) {
  ui::Knob& knob = *strip(4).knob();
  const QPointF centre(knob.width() / 2.0, knob.height() / 2.0);
  hover(&knob, centre);
  EXPECT_EQ(knob.readout().text(), "C");
  // 50 px up turns it 0.5 rad to the right, 100 px down 1.0 rad to the left of where it stood.
  mouseAt(&knob, QEvent::MouseButtonPress, centre);
  mouseAt(&knob, QEvent::MouseMove, centre - QPointF(0, 50));
  EXPECT_NEAR(track(4).pan, 0.5 / ui::Knob::kMaxAngle, 1e-9);
  EXPECT_EQ(knob.readout().text(), "R 21%");
  // The angle is measured from the press point, so a move 100 px below the previous one gives -0.5
  // rad.
  mouseAt(&knob, QEvent::MouseMove, centre + QPointF(0, 50));
  EXPECT_NEAR(track(4).pan, -0.5 / ui::Knob::kMaxAngle, 1e-9);
  EXPECT_EQ(knob.readout().text(), "L 21%");
  mouseAt(&knob, QEvent::MouseButtonRelease, centre + QPointF(0, 50));
  EXPECT_TRUE(knob.readout().isShown()) << "still under the pointer";

  doubleClick(&knob, centre);
  EXPECT_EQ(track(4).pan, 0.0);
  EXPECT_EQ(knob.angle(), 0.0);
  EXPECT_EQ(knob.readout().text(), "C");
  unhover(&knob);
  EXPECT_FALSE(knob.readout().isShown());
}

TEST_F(ReadoutTest, TheMasterFaderReadsAndResetsLikeATracks) {
  ui::Fader& fader = *screen->masterStrip()->fader();
  hover(&fader, faderAt(fader, 0.5));
  // A press, one move and a release at the 0.5 point set the master volume through the same path a
  // drag uses.
  drag(&fader, faderAt(fader, 0.5), {faderAt(fader, 0.5)});
  EXPECT_NEAR(mixer.store().state().masterVolume, 0.5, 1e-9);
  EXPECT_EQ(fader.readout().text(), "-6.0 dB");
  doubleClick(&fader, faderAt(fader, 0.2));
  EXPECT_EQ(mixer.store().state().masterVolume, 1.0);
  EXPECT_EQ(fader.readout().text(), "0.0 dB");
  EXPECT_EQ(screen->masterStrip()->footerText(), "100%");
}

// The first press of a double-click jumps the fader to the pointer; with the reset that
// follows it is one step, so one undo brings back the value from before the double-click.
TEST_F(ReadoutTest, ADoubleClickOnAFaderIsOneUndoStep) {
  const struct {
    const char* name;
    ui::Fader* fader;
    std::function<void(double)> set;
    std::function<double()> value;
  } cases[] = {
      {"track", strip(1).fader(), [this](double v) { mixer.mix().updateVolume(1, v); },
       [this] { return track(1).volume; }},
      {"master", screen->masterStrip()->fader(), [this](double v) { mixer.mix().setMasterVolume(v); },
       [this] { return mixer.store().state().masterVolume; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(0.3);
    // Closing the gesture makes the 0.3 its own undo step, so one undo after the double-click
    // lands on it.
    mixer.store().endGesture();
    doubleClick(c.fader, faderAt(*c.fader, 0.6));
    EXPECT_EQ(c.value(), 1.0);
    mixer.undo();
    EXPECT_EQ(c.value(), 0.3);
    mixer.redo();
    EXPECT_EQ(c.value(), 1.0);

    // A single click stays a step of its own once no double-click can follow it.
    mouseAt(c.fader, QEvent::MouseButtonPress, faderAt(*c.fader, 0.6));
    mouseAt(c.fader, QEvent::MouseButtonRelease, faderAt(*c.fader, 0.6));
    // The wait passes the double-click interval, so the click at 0.6 is committed as a step before
    // 0.2 is set. The two undos then go 0.2 to 0.6, then 0.6 to 1.0.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    c.set(0.2);
    mixer.undo();
    EXPECT_NEAR(c.value(), 0.6, 1e-9);
    mixer.undo();
    EXPECT_EQ(c.value(), 1.0);
  }
}

}  // namespace
}  // namespace ostinel::testing

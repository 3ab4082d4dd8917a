// Tap tempo: the series rules shared by the panel and the dialog, the panel's unclamped
// tempo, and the dialog that changes nothing until "Set".
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>

#include "ui/bpm_dialog_p.h"
#include "ui/metronome_panel.h"
#include "ui/metronome_slider_p.h"
#include "ui/mouse.h"
#include "ui/project_button_p.h"
#include "ui/screen_fixture.h"
#include "ui/tap_series_p.h"
#include "ui/top_bar_p.h"
#include "ui/value_slider_p.h"

namespace ostinel::testing {
namespace {

using ui::ModalOverlay;

// One scenario for TapSeries: the gaps in milliseconds between taps, and what the last tap() call
// should return, where nullopt means that tap produced no interval.
struct SeriesCase {
  const char* name;
  std::vector<int> gapsMs;               // before each tap after the first
  std::optional<double> intervalAtLast;  // the series' average after the last tap
};

// Worked numbers: six taps with gaps 100, 500, 500, 600, 400 keep only the last four intervals, so
// (500+500+600+400)/4 = 500 and the first gap of 100 drops out. With gaps 500, 2001 and 400, the
// tap after 2001 returns nothing, and the next returns 400 alone, because the earlier 500 belongs
// to the old series.
const SeriesCase kSeries[] = {
    {"the first tap gives nothing", {}, std::nullopt},
    {"two taps give their interval", {600}, 600.0},
    {"a gap of exactly 2000 ms continues", {2000}, 2000.0},
    {"a gap of 2001 ms starts a new series with that tap", {500, 2001}, std::nullopt},
    {"a new series counts from its own first tap", {500, 2001, 400}, 400.0},
    {"six taps average the last four intervals", {100, 500, 500, 600, 400}, 500.0},
    {"taps within one millisecond average 0", {0}, 0.0},
};

// Each case gets a fresh series, so no case's taps leak into the next.
TEST(TapSeries, FollowsTheSeriesRules) {
  for (const SeriesCase& c : kSeries) {
    ui::TapSeries series;
    // The clock starts 24*365*56 hours past its epoch rather than at zero; the expected values
    // depend only on the gaps added to it.
    WallClock::time_point t(std::chrono::hours(24 * 365 * 56));
    // The first tap's result is kept, so a case with no gaps checks the first tap on its own.
    std::optional<double> last = series.tap(t);
    for (int gap : c.gapsMs) {
      t += std::chrono::milliseconds(gap);
      last = series.tap(t);
    }
    EXPECT_EQ(last, c.intervalAtLast) << c.name;
  }
}

class PanelTapTest : public ScreenTest {
 protected:
  // The gap between two taps is the sum of the scheduler advances made between their clicks.
  void tapAfter(int ms) {
    scheduler.advance(Millis(ms));
    screen->metronomePanel()->tapButton()->click();
  }
};

// Trace: a gap of 150 ms gives 60000/150 = 400 BPM. The 3000 ms gap starts a new series and the
// 2000 ms gap continues it, giving 60000/2000 = 30. The final 3000 then 0 ms pair averages 0, and
// the stored tempo stays 30.
TEST_F(PanelTapTest, EachTapSetsTheTempoUnclamped) {
  tapAfter(0);
  // 120 is the store's tempo before any tap has taken effect.
  EXPECT_EQ(mixer.store().state().bpm, 120) << "one tap is no tempo";
  tapAfter(150);
  EXPECT_EQ(mixer.store().state().bpm, 400) << "the panel does not clamp";
  EXPECT_EQ(metronome.bpm(), 400) << "handed to the metronome, which clamps its own copy";
  tapAfter(3000);
  tapAfter(2000);
  EXPECT_EQ(mixer.store().state().bpm, 30);
  tapAfter(3000);
  tapAfter(0);
  EXPECT_EQ(mixer.store().state().bpm, 30) << "two taps in one millisecond change nothing";
}

class BpmDialogTest : public ScreenTest {
 protected:
  // Returns null when no dialog is open, so assertions can check for the dialog's absence.
  ui::BpmDialogContent* content() const {
    ModalOverlay* dialog = screen->openDialog();
    return dialog ? dialog->findChild<ui::BpmDialogContent*>() : nullptr;
  }
  ModalOverlay* open() {
    screen->topBar()->button("SET BPM")->click();
    return screen->openDialog();
  }
  // Sends a raw key event to the focused widget, or to the screen if nothing has focus, so a test
  // can send auto-repeat presses and releases.
  void key(int k, QEvent::Type type = QEvent::KeyPress, bool repeat = false) {
    QKeyEvent e(type, k, Qt::NoModifier, QString(), repeat);
    QWidget* target = QApplication::focusWidget();
    QApplication::sendEvent(target ? target : screen.get(), &e);
  }
  void spaceAfter(int ms) {
    scheduler.advance(Millis(ms));
    press(Qt::Key_Space);
  }
};

TEST_F(BpmDialogTest, OpensWithTheTempoOfTheMomentFromEveryLauncher) {
  mixer.project().setBpm(97);
  const std::pair<const char*, std::function<void()>> launchers[] = {
      {"SET BPM", [&] { screen->topBar()->button("SET BPM")->click(); }},
      {"Tab", [&] { press(Qt::Key_Tab); }},
      {"the panel's tempo box", [&] { screen->metronomePanel()->tempoSlider()->valueBox()->click(); }}};
  for (const auto& [name, launch] : launchers) {
    launch();
    ASSERT_NE(content(), nullptr) << name;
    EXPECT_EQ(screen->openDialog()->title(), "Set Tempo") << name;
    EXPECT_EQ(content()->readout(), "97 BPM") << name;
    screen->openDialog()->finish();
    QApplication::processEvents();
  }
  // A stored tempo of 0 opens the dialog at 120 on both the readout and the slider.
  mixer.project().setBpm(0);  // an old project's tempo
  open();
  EXPECT_EQ(content()->readout(), "120 BPM");
  EXPECT_DOUBLE_EQ(content()->slider()->realValue(), 120.0);
}

// Trace: 150 ms gives 400, clamped to 300. Then 3000 ms starts a new series and 499 ms gives
// 60000/499 ≈ 120.24, which the readout rounds to "120 BPM". The store holds 120 only after Set.
TEST_F(BpmDialogTest, SpaceTapsAClampedTempoThatOnlySetApplies) {
  ModalOverlay* dialog = open();
  spaceAfter(0);
  EXPECT_EQ(content()->readout(), "120 BPM");
  spaceAfter(150);
  EXPECT_EQ(content()->currentBpm(), 300.0) << "clamped from 400";
  EXPECT_EQ(mixer.store().state().bpm, 120) << "tapping leaves the mixer alone";
  EXPECT_FALSE(mixer.store().state().isPlaying) << "Space in the dialog is no shortcut";
  spaceAfter(3000);
  spaceAfter(499);
  EXPECT_DOUBLE_EQ(content()->currentBpm(), 60000.0 / 499);
  EXPECT_EQ(content()->readout(), "120 BPM");
  buttonOf(dialog, "Set")->click();
  QApplication::processEvents();
  EXPECT_EQ(mixer.store().state().bpm, 120);
  EXPECT_EQ(screen->openDialog(), nullptr);
}

// The first press comes at 10 ms, then five repeats follow every 100 ms. The repeats add no taps,
// so one tap shows no tempo. The later press comes 500 + 500 = 1000 ms after the first, giving 60
// BPM.
TEST_F(BpmDialogTest, AHeldSpaceTapsOnce) {
  open();
  scheduler.advance(Millis(10));
  key(Qt::Key_Space);
  for (int i = 0; i < 5; ++i) {
    scheduler.advance(Millis(100));
    key(Qt::Key_Space, QEvent::KeyPress, true);
  }
  key(Qt::Key_Space, QEvent::KeyRelease);
  EXPECT_EQ(content()->readout(), "120 BPM");
  spaceAfter(500);  // a real second press, 1000 ms after the first
  EXPECT_EQ(content()->readout(), "60 BPM");
}

// Each 2500 ms gap is over the 2000 ms limit and restarts the series. The final 2000 ms gap
// continues it: 60000/2000 = 30.
TEST_F(BpmDialogTest, LongGapsNeverFormASeries) {
  open();
  for (int i = 0; i < 4; ++i) spaceAfter(2500);
  EXPECT_EQ(content()->readout(), "120 BPM");
  spaceAfter(2000);
  EXPECT_EQ(content()->readout(), "30 BPM");
}

TEST_F(BpmDialogTest, EveryWayOutButSetLeavesTheTempo) {
  const std::pair<const char*, std::function<void(ModalOverlay*)>> exits[] = {
      {"Escape", [&](ModalOverlay*) { key(Qt::Key_Escape); }},
      {"Cancel", [&](ModalOverlay* d) { buttonOf(d, "Cancel")->click(); }},
      {"a click outside", [&](ModalOverlay* d) {
         mouseAt(d, QEvent::MouseButtonPress, {5, 5});
       }}};
  for (const auto& [name, leave] : exits) {
    ModalOverlay* dialog = open();
    spaceAfter(0);
    // The 300 ms gap gives 60000/300 = 200 BPM.
    spaceAfter(300);  // a series under way: 200 BPM shown
    ASSERT_EQ(content()->readout(), "200 BPM") << name;
    leave(dialog);
    QApplication::processEvents();
    EXPECT_EQ(screen->openDialog(), nullptr) << name;
    EXPECT_EQ(mixer.store().state().bpm, 120) << name;
    // Five seconds is more than 2000 ms, so the first tap after reopening cannot join the old
    // series.
    scheduler.advance(Millis(5000));  // the next opening starts a fresh series
  }
  // Key 3 rec-arms track index 2, which shows that key presses reach the screen again once the
  // dialog has gone.
  press(Qt::Key_3);
  EXPECT_TRUE(track(2).isRecArmed) << "the screen has the keyboard back";
}

// The slider's ends map to 30 and 300 BPM, the same bounds as the tap clamp. Moving the slider
// changes the dialog only, not the store.
TEST_F(BpmDialogTest, TheSliderMovesTheTempoInWholeSteps) {
  open();
  ui::ValueSlider* slider = content()->slider();
  drag(slider, {slider->width() / 2.0, slider->height() / 2.0},
       {{slider->width() - 1.0, slider->height() / 2.0}});
  EXPECT_EQ(content()->readout(), "300 BPM");
  mouseAt(slider, QEvent::MouseButtonPress, {1, slider->height() / 2.0});
  mouseAt(slider, QEvent::MouseButtonRelease, {1, slider->height() / 2.0});
  EXPECT_EQ(content()->readout(), "30 BPM");
  EXPECT_EQ(mixer.store().state().bpm, 120);
}

}  // namespace
}  // namespace ostinel::testing

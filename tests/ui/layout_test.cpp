/*
 * Tests the mixer's widgets by driving them as a user would: resizing them, clicking, sending
 * synthetic mouse events and dragging, then reading the store's state through the fixtures' mixer,
 * track(k), playback, picker and scheduler. TrackAreaTest builds a TrackScrollArea over a
 * MixerTest mixer and checks how its eight strips are spaced and wired to their tracks.
 * ScreenLayoutTest works on the whole screen from ScreenTest: where the master strip and top bar
 * items sit, the transport's buttons, undo and redo, editing a name in place, which regions a
 * meter update repaints, and rendering at two pixel ratios. After each resize or scheduler
 * advance, events are processed or waited on before anything is checked.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>

#include "ui/channel_strip.h"
#include "ui/control_btn_p.h"
#include "ui/fader_p.h"
#include "ui/icon_button_p.h"
#include "ui/knob.h"
#include "ui/level_meter_p.h"
#include "ui/master_channel_strip.h"
#include "ui/metronome_panel.h"
#include "ui/mouse.h"
#include "ui/name_box_p.h"
#include "ui/playback_timer_p.h"
#include "ui/screen_fixture.h"
#include "ui/time_slider_p.h"
#include "ui/top_bar_p.h"
#include "ui/track_scroll_area_p.h"
#include "ui/transport_bar_p.h"
#include "ui/transport_buttons_p.h"

namespace ostinel::testing {
namespace {

using ui::ChannelStrip;
using ui::TrackScrollArea;

// An empty subclass so these tests get their own suite name while sharing the MixerTest fixture.
class TrackAreaTest : public MixerTest {};

// W - 32 must be more than 936 px (8 x 110 + 7 x 8) for the strips to spread.
TEST_F(TrackAreaTest, SpreadsOnlyWhenTheStripsFitWithRoomToSpare) {
  // The delete callback is ignored here; only the geometry is checked.
  TrackScrollArea area(mixer, [](int) {});
  area.setState(mixer.store().state());
  // 968 is exactly 936 + 32, so the strips fit with no room to spare, and spreading needs a width
  // above that.
  area.resize(968, 500);
  area.show();
  QApplication::processEvents();
  EXPECT_FALSE(area.spreads());
  EXPECT_TRUE(area.horizontalScrollBar()->isVisible());  // shown although nothing needs scrolling
  // QRect::right() is left + width - 1, so the gap is the next x minus right() minus 1. Here it is
  // the 8 px minimum.
  EXPECT_EQ(area.strips()[1]->x() - area.strips()[0]->geometry().right() - 1, 8);

  area.resize(900, 500);
  QApplication::processEvents();
  EXPECT_TRUE(area.horizontalScrollBar()->isVisible());
  // The scroll range is the 68 px by which the 968 px content exceeds the 900 px viewport.
  EXPECT_EQ(area.horizontalScrollBar()->maximum(), 968 - 900);

  // 969 is the first width past 936 + 32, so the area spreads and the scroll bar goes away.
  area.resize(969, 500);
  QApplication::processEvents();
  EXPECT_TRUE(area.spreads());
  EXPECT_FALSE(area.horizontalScrollBar()->isVisible());

  area.resize(1400, 500);
  QApplication::processEvents();
  const auto& strips = area.strips();
  // The outer margins stay at 16 px on each side when spread.
  EXPECT_EQ(strips.front()->x(), 16);
  EXPECT_EQ(strips.back()->geometry().right() + 1, 1400 - 16);
  for (std::size_t k = 1; k < strips.size(); ++k) {
    const int gap = strips[k]->x() - strips[k - 1]->geometry().right() - 1;
    // The spare width is 1400 - 32 - 880 = 488 px, shared over 7 gaps, so about 69.7 px each; the
    // 1 px tolerance allows for integer rounding.
    EXPECT_NEAR(gap, (1400 - 32 - 880) / 7.0, 1.0);
  }
}

// Every strip control reaches its own track's operation.
TEST_F(TrackAreaTest, StripControlsCallTheirTracksOperations) {
  std::vector<int> deleteAsked;
  // Records each track id that the delete button reports through the callback.
  TrackScrollArea area(mixer, [&](int id) { deleteAsked.push_back(id); });
  // The test wires stateChanged to setState so the strips follow the store; without it, the strip
  // would keep showing the initial state after each click.
  QObject::connect(&mixer.store(), &MixerStore::stateChanged, &area,
                   [&] { area.setState(mixer.store().state()); });
  area.setState(mixer.store().state());
  area.resize(1400, 600);
  area.show();
  QApplication::processEvents();
  // Strip index 3 belongs to track(3), and all the checks below read that track.
  ChannelStrip* strip = area.strips()[3];

  strip->muteButton()->click();
  strip->soloButton()->click();
  strip->armButton()->click();
  EXPECT_TRUE(track(3).isMuted);
  EXPECT_TRUE(track(3).isSoloed);
  EXPECT_TRUE(track(3).isRecArmed);

  // The sound is registered with the playback fake and preset as the picker's answer, so a single
  // click on the name box loads this file.
  playback.addSound(QStringLiteral("/music/take.wav"), std::chrono::seconds(3));
  picker.answer = QStringLiteral("/music/take.wav");
  mouseAt(strip->nameBox(), QEvent::MouseButtonPress, {10, 10});
  mouseAt(strip->nameBox(), QEvent::MouseButtonRelease, {10, 10});
  // A single click is held back until the double-click interval has passed, so nothing is loaded
  // right after the release.
  EXPECT_FALSE(track(3).hasAudio()) << "not before a double-click would have come";
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  EXPECT_EQ(track(3).name, QStringLiteral("take.wav"));
  // The delete button is expected to be visible once the track holds audio and the strip has
  // received the new state.
  EXPECT_TRUE(strip->deleteButton()->isVisible());
  EXPECT_EQ(strip->nameBox()->name(), QStringLiteral("take.wav"));

  strip->deleteButton()->click();
  // The button only reports the id; removing the track is left to the callback's owner.
  EXPECT_EQ(deleteAsked, std::vector<int>{3});

  ui::Fader* fader = strip->fader();
  // capCentreY maps a value to the cap's y position, so the drag starts on the cap at full volume
  // and ends where 0.5 sits.
  drag(fader, {17, fader->capCentreY(1.0)}, {{17, fader->capCentreY(0.5)}});
  EXPECT_NEAR(track(3).volume, 0.5, 0.01);
  EXPECT_DOUBLE_EQ(fader->value(), track(3).volume);

  drag(strip->knob(), {20, 20}, {{20, 0}});
  // The test expects a 20 px upward drag to give a pan of 0.2 / kMaxAngle.
  EXPECT_NEAR(track(3).pan, 0.2 / ui::Knob::kMaxAngle, 1e-9);
  // Every other track must still equal its empty state, which shows each control reached only
  // track 3.
  for (int k : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(track(k), Track::empty(k));
}

class ScreenLayoutTest : public ScreenTest {};

TEST_F(ScreenLayoutTest, KeepsTheMasterStripAndThePanelColumnAtTheRight) {
  const QRect master = screen->masterStrip()->geometry();
  EXPECT_EQ(master.width(), 110);
  // To the right of the master strip lie a 16 px margin, the panel column and another 16 px
  // margin.
  EXPECT_EQ(screen->width() - master.right() - 1, 16 + MixerScreen::kPanelColumnWidth + 16);
  EXPECT_LT(screen->trackArea()->geometry().right(), master.left());
  EXPECT_TRUE(screen->trackArea()->spreads());  // 1920 px leaves room to spread
}

// From the window's minimum width up, no two items of the top bar overlap, each lies inside
// the bar, and the title shows whole.
TEST_F(ScreenLayoutTest, TopBarItemsNeverOverlapAndTheTitleShowsWhole) {
  // 800 is taken as the window's minimum width; 1024 and 1920 check wider layouts.
  for (const int width : {800, 1024, 1920}) {
    SCOPED_TRACE(width);
    screen->resize(width, 600);
    QApplication::processEvents();
    ui::TopBar* bar = screen->topBar();
    ASSERT_EQ(bar->width(), width);

    QList<QWidget*> items;
    QLabel* title = nullptr;
    // Only direct, visible children count, so parts inside a button are not compared, and the logo
    // hidden at 800 px is left out.
    for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!w->isVisible()) continue;
      items << w;
      if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == "Ostinel") title = label;
    }
    ASSERT_NE(title, nullptr);
    // The buttons, the title, undo, redo and the icons, and the logo but at the narrowest,
    // where it gives way.
    EXPECT_EQ(items.size(), 6 + 1 + 7 + (width > 800 ? 1 : 0));
    for (int i = 0; i < items.size(); ++i) {
      EXPECT_TRUE(bar->rect().contains(items[i]->geometry())) << i;
      for (int j = i + 1; j < items.size(); ++j) {
        EXPECT_FALSE(items[i]->geometry().intersects(items[j]->geometry())) << i << " overlaps " << j;
      }
    }
    // The title's contents must be at least as wide as its text's advance in its own font, so it
    // is neither clipped nor elided.
    EXPECT_GE(title->contentsRect().width(), QFontMetrics(title->font()).horizontalAdvance(title->text()));
  }
}

TEST_F(ScreenLayoutTest, TransportShowsTheSliderOnlyWithSomethingToPlay) {
  auto* bar = screen->transportBar();
  EXPECT_FALSE(bar->slider()->isVisible());
  EXPECT_TRUE(bar->playButton()->isVisible());
  EXPECT_TRUE(bar->recordButton()->isVisible());
  // Gives track 0 ten seconds of audio, which is enough for the slider to appear.
  giveAudio(0, 10.0);
  EXPECT_TRUE(bar->slider()->isVisible());
  // run carries out the clear operation; with no audio left, the slider hides again.
  run(mixer.project().clearTrack(0));
  EXPECT_FALSE(bar->slider()->isVisible());
}

TEST_F(ScreenLayoutTest, TransportButtonsShowAndDriveTheTransport) {
  auto* bar = screen->transportBar();
  giveAudio(0, 10.0);
  bar->playButton()->click();
  EXPECT_TRUE(mixer.store().state().isPlaying);
  EXPECT_TRUE(bar->playButton()->isActive());  // pause symbol
  bar->stopButton()->click();
  EXPECT_FALSE(mixer.store().state().isPlaying);
  EXPECT_FALSE(bar->playButton()->isActive());

  // Track 1 is armed before record is pressed.
  mixer.takes().toggleRecArm(1);
  bar->recordButton()->click();
  EXPECT_TRUE(mixer.store().state().isRecording);
  EXPECT_TRUE(bar->recordButton()->isActive());  // filled red, white dot
  bar->recordButton()->click();
  EXPECT_FALSE(mixer.store().state().isRecording);
  EXPECT_FALSE(bar->recordButton()->isActive());
}

// The top bar's undo and redo name the step they would take, and are off with none to take;
// a fader's drag is one step, ended by its release.
TEST_F(ScreenLayoutTest, UndoAndRedoButtonsNameTheirStepAndADragIsOneStep) {
  ui::TopBar* bar = screen->topBar();
  EXPECT_FALSE(bar->undoButton()->isEnabled());
  EXPECT_FALSE(bar->redoButton()->isEnabled());
  ui::Fader* fader = screen->trackArea()->strips()[2]->fader();
  // Each drag passes through 0.7 before it ends, yet it must form a single undo step that is
  // closed by its release.
  for (const double to : {0.5, 0.25})
    drag(fader, {17, fader->capCentreY(fader->value())},
         {{17, fader->capCentreY(0.7)}, {17, fader->capCentreY(to)}});
  ASSERT_NEAR(track(2).volume, 0.25, 0.01);
  EXPECT_TRUE(bar->undoButton()->isEnabled());
  // Index 2 shows as "Track 3", since the names count from 1.
  EXPECT_EQ(bar->undoButton()->toolTip(), "Undo Volume of Track 3 (Ctrl+Z)");

  bar->undoButton()->click();
  EXPECT_NEAR(track(2).volume, 0.5, 0.01) << "the second drag, whole";
  EXPECT_TRUE(bar->redoButton()->isEnabled());
  EXPECT_EQ(bar->redoButton()->toolTip(), "Redo Volume of Track 3 (Ctrl+Shift+Z)");
  bar->undoButton()->click();
  // Undoing the first drag restores the initial volume of exactly 1.0.
  EXPECT_EQ(track(2).volume, 1.0);
  EXPECT_FALSE(bar->undoButton()->isEnabled());
  EXPECT_EQ(bar->undoButton()->toolTip(), "Undo (Ctrl+Z)");
  bar->redoButton()->click();
  EXPECT_NEAR(track(2).volume, 0.5, 0.01);
}

// A double-click edits the name in place: Enter renames the track, Escape leaves it, and
// neither loads a file nor reaches the screen's shortcuts (Escape asks to reset).
TEST_F(ScreenLayoutTest, ADoubleClickOnANameEditsItInPlace) {
  ui::NameBox* box = screen->trackArea()->strips()[1]->nameBox();
  picker.answer = QStringLiteral("/music/none.wav");
  // Sends the four events Qt produces for a real double-click: press, release, double-click,
  // release.
  const auto doubleClick = [box] {
    mouseAt(box, QEvent::MouseButtonPress, {10, 10});
    mouseAt(box, QEvent::MouseButtonRelease, {10, 10});
    mouseAt(box, QEvent::MouseButtonDblClick, {10, 10});
    mouseAt(box, QEvent::MouseButtonRelease, {10, 10});
  };
  doubleClick();
  ASSERT_NE(box->editor(), nullptr);
  EXPECT_EQ(box->editor()->text(), "Track 2");
  QTest::keyClicks(box->editor(), "Bass");
  QTest::keyClick(box->editor(), Qt::Key_Return);
  EXPECT_EQ(box->editor(), nullptr);
  EXPECT_EQ(track(1).name, "Bass");
  // The undo label names the track by the name it had before the rename.
  EXPECT_EQ(mixer.store().history().undoLabel(), "Rename Track 2");

  doubleClick();
  ASSERT_NE(box->editor(), nullptr);
  QTest::keyClicks(box->editor(), "Drums");
  QTest::keyClick(box->editor(), Qt::Key_Escape);
  EXPECT_EQ(box->editor(), nullptr);
  EXPECT_EQ(track(1).name, "Bass");
  // Waiting past the double-click interval shows that the first click's deferred load never fired,
  // and that Escape opened no reset dialog.
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  EXPECT_EQ(screen->openDialog(), nullptr);
  EXPECT_TRUE(playback.loaded.empty()) << "a double-click loads nothing";
}

TEST_F(ScreenLayoutTest, MasterFaderSetsTheMasterVolume) {
  ui::Fader* fader = screen->masterStrip()->fader();
  drag(fader, {17, fader->capCentreY(1.0)}, {{17, fader->capCentreY(0.25)}});
  EXPECT_NEAR(mixer.store().state().masterVolume, 0.25, 0.01);
  // The footer text must match the master strip's own percent formatting of the store's value.
  EXPECT_EQ(screen->masterStrip()->footerText(),
            ui::MasterChannelStrip::percentText(mixer.store().state().masterVolume));
}

// Records every painted region, in the screen's coordinates.
class PaintRecorder : public QObject {
 public:
  // Watches the root and every descendant that exists at construction; widgets created later are
  // not watched.
  explicit PaintRecorder(QWidget* root) : root_(root) {
    root->installEventFilter(this);
    for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
  }
  // The union of all painted regions, in the root's coordinates.
  QRegion painted;
  // Counts the paint events seen.
  int paints = 0;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      auto* w = static_cast<QWidget*>(o);
      // A paint event's region is in the widget's own coordinates, so it is shifted by the
      // widget's offset within the root.
      painted += static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(root_, QPoint(0, 0)));
      ++paints;
    }
    // Returning false lets every event, paints included, go on to its widget.
    return false;
  }

 private:
  QWidget* root_;
};

// A meter update during playback repaints the meters, nothing else: the levels come on their
// own signal, not in a new state. The position slider and the time display move on the
// display's frames while playing and may repaint too.
TEST_F(ScreenLayoutTest, MeterUpdateRepaintsOnlyTheMeters) {
  // All eight tracks get audio so each meter has a voice to show.
  for (int k = 0; k < 8; ++k) giveAudio(k, 30.0);
  run(mixer.transport().togglePlay());
  scheduler.advance(Millis(100));
  // The wait lets the first meter glide finish, so its repaints are not mistaken for the update
  // under test.
  QTest::qWait(300);  // the first glide ends

  QRegion meters;
  for (auto* meter : screen->findChildren<ui::LevelMeter*>()) {
    // Each meter's rectangle is mapped into the screen's coordinates.
    meters += QRect(meter->mapTo(screen.get(), QPoint(0, 0)), meter->size());
  }
  QRegion allowed = meters;
  for (QWidget* moving :
       std::initializer_list<QWidget*>{screen->transportBar()->slider(), screen->metronomePanel()->timer()}) {
    allowed += QRect(moving->mapTo(screen.get(), QPoint(0, 0)), moving->size());
  }

  // Built after the setup, so only paints from the update below are recorded.
  PaintRecorder paints(screen.get());
  int installs = 0;
  // Counts stateChanged emissions; a meter update must not cause any.
  QObject::connect(&mixer.store(), &MixerStore::stateChanged, [&] { ++installs; });
  // Peaks rise from 0.1 to 0.8 by track, and the master peak is 0.9, so every meter gets a new
  // level.
  for (int k = 0; k < 8; ++k) playback.voicePeaks[*track(k).handle] = 0.1 * (k + 1);
  playback.masterPeak = 0.9;
  // One more 100 ms scheduler step delivers the new peaks.
  scheduler.advance(Millis(100));
  QTest::qWait(300);
  EXPECT_EQ(installs, 0) << "the levels travel on their own signal, not in a new state";
  for (auto* meter : screen->findChildren<ui::LevelMeter*>()) {
    EXPECT_TRUE(paints.painted.intersects(QRect(meter->mapTo(screen.get(), QPoint(0, 0)), meter->size())))
        << "every meter shows its new level";
  }
  // Subtracting the allowed regions leaves whatever was painted elsewhere; its bounding rectangle
  // is empty only if nothing was.
  const QRect outside = (paints.painted - allowed).boundingRect();
  EXPECT_TRUE(outside.isEmpty()) << "painted outside the meters: " << outside.x() << "," << outside.y() << " "
                                 << outside.width() << "x" << outside.height();
}

// A busy desk, rendered at 1x and 2x into the build folder for a look (ui-screen-1x.png,
// ui-screen-2x.png); the 2x image must be a true 2x rendering, not a scaled copy.
TEST_F(ScreenLayoutTest, RendersTheDeskAtOneAndTwoTimes) {
  // Tracks 0 to 5 get 20 to 25 seconds of audio; tracks 6 and 7 stay empty.
  for (int k = 0; k < 6; ++k) giveAudio(k, 20.0 + k);
  mixer.mix().toggleMute(1);
  mixer.mix().toggleSolo(2);
  mixer.takes().toggleRecArm(6);
  mixer.mix().updatePan(0, -0.6);
  mixer.mix().updatePan(3, 0.4);
  mixer.mix().updateVolume(4, 0.55);
  mixer.mix().setMasterVolume(0.82);
  run(mixer.transport().togglePlay());
  // Playback advances 5 seconds, so the slider and the time display are past their start.
  scheduler.advance(Millis(5000));
  QTest::qWait(250);
  screen->projectView().showMessage(QStringLiteral("Project loaded successfully"), Millis(4000));

  const QImage one = screen->grab().toImage();
  EXPECT_EQ(one.size(), QSize(1920, 1080));
  // With a device pixel ratio of 2, render paints the 1920 x 1080 logical screen into 3840 x 2160
  // device pixels at full detail.
  QImage two(QSize(3840, 2160), QImage::Format_ARGB32_Premultiplied);
  two.setDevicePixelRatio(2.0);
  two.fill(Qt::black);
  screen->render(&two);
  EXPECT_TRUE(one.save(QStringLiteral("ui-screen-1x.png")));
  EXPECT_TRUE(two.save(QStringLiteral("ui-screen-2x.png")));

  // A diagonal edge in the 2x image has more distinct shades than a pixel-doubled one would.
  const QPoint knob = screen->trackArea()->strips()[0]->knob()->mapTo(screen.get(), QPoint(0, 0));
  // The knob's position is doubled into device pixels; the 80 px crop covers 40 logical pixels.
  const QImage crop = two.copy(QRect(knob * 2, QSize(80, 80)));
  bool pairsDiffer = false;
  // In a pixel-doubled image, each pixel at an even x equals its right neighbour; any differing
  // pair shows the image was truly drawn at 2x.
  for (int y = 0; y < 80 && !pairsDiffer; y += 2) {
    for (int x = 0; x < 80 && !pairsDiffer; x += 2) pairsDiffer = crop.pixel(x, y) != crop.pixel(x + 1, y);
  }
  EXPECT_TRUE(pairsDiffer);
}

}  // namespace
}  // namespace ostinel::testing

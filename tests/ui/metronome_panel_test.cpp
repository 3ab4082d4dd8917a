// The metronome panel: every control goes through the controller and shows its snapshot,
// the beat light listens to the metronome only while it can flash, and the time display's
// guard stops a take through the controller.
#include <gtest/gtest.h>

#include <QTest>

#include "ui/beat_light_p.h"
#include "ui/master_channel_strip.h"
#include "ui/metronome_panel.h"
#include "ui/metronome_slider_p.h"
#include "ui/mode_buttons_p.h"
#include "ui/mouse.h"
#include "ui/playback_timer_p.h"
#include "ui/screen_fixture.h"
#include "ui/theme_p.h"
#include "ui/toast_p.h"
#include "ui/value_slider_p.h"
#include "ui/volume_meter_p.h"

namespace ostinel::testing {
namespace {

class PanelTest : public ScreenTest {
 protected:
  MetronomePanel& panel() const { return *screen->metronomePanel(); }
  std::vector<int> selected(const std::map<int, ui::SmallModeButton*>& row) const {
    std::vector<int> values;
    for (const auto& [value, button] : row) {
      if (button->isSelected()) values.push_back(value);
    }
    return values;
  }
  std::vector<MetronomeMode> selectedModes() const {
    std::vector<MetronomeMode> modes;
    for (const auto& [mode, button] : panel().modeButtons()) {
      if (button->isSelected()) modes.push_back(mode);
    }
    return modes;
  }
};

// The panel's left edge must lie at or right of the master strip's right edge, mapped into screen
// coordinates, and its right edge must lie within the screen; the clock must sit lower than the
// beat light.
TEST_F(PanelTest, SitsInTheRightColumnWithItsClockBelow) {
  const QRect box = panel().geometry();
  EXPECT_EQ(box.width(), MetronomePanel::kWidth);
  // Only this rectangle's left edge is compared below; its width and height take no part in the
  // checks.
  const QRect column(screen->masterStrip()->mapTo(screen.get(), QPoint(screen->masterStrip()->width(), 0)),
                     QSize(MixerScreen::kPanelColumnWidth + 16, 1));
  const QPoint topLeft = panel().mapTo(screen.get(), QPoint(0, 0));
  EXPECT_GE(topLeft.x(), column.left());
  EXPECT_LE(topLeft.x() + box.width(), screen->width());
  EXPECT_GT(panel().timer()->mapTo(&panel(), QPoint(0, 0)).y(),
            panel().beatLight()->mapTo(&panel(), QPoint(0, 0)).y());
  EXPECT_TRUE(panel().isVisible());
}

TEST_F(PanelTest, ButtonsCallTheControllerAndShowItsState) {
  // std::map::at throws for a value the row has no button for, so a missing button fails the test
  // rather than reading past the row.
  panel().countInButtons().at(3)->click();
  EXPECT_EQ(mixer.store().state().countInBeats, 3);
  EXPECT_EQ(selected(panel().countInButtons()), std::vector<int>{3});
  panel().barButtons().at(6)->click();
  EXPECT_EQ(mixer.store().state().beatsPerBar, 6);
  // The bar length reaches the metronome itself as well as the store.
  EXPECT_EQ(metronome.beatsPerBar(), 6);
  EXPECT_EQ(selected(panel().barButtons()), std::vector<int>{6});
  panel().modeButtons().at(MetronomeMode::visual)->click();
  EXPECT_EQ(mixer.store().state().metronomeMode, MetronomeMode::visual);
  EXPECT_EQ(selectedModes(), std::vector<MetronomeMode>{MetronomeMode::visual});
  // Choosing count-in bars sets the beat count to 0, yet the beat row then lights no button at
  // all, not even its 0 button.
  panel().countInBarButtons().at(2)->click();
  EXPECT_EQ(mixer.store().state().countInBars, 2);
  EXPECT_EQ(mixer.store().state().countInBeats, 0);
  EXPECT_TRUE(selected(panel().countInButtons()).empty()) << "not OFF";
  EXPECT_EQ(selected(panel().countInBarButtons()), std::vector<int>{2});
  // Choosing a beat count again clears the bar choice, so at most one of the two rows shows a
  // selection.
  panel().countInButtons().at(0)->click();
  EXPECT_EQ(selected(panel().countInButtons()), std::vector<int>{0});
  EXPECT_TRUE(selected(panel().countInBarButtons()).empty());
}

// A change made elsewhere (the keys, another dialog, a project) shows at once.
TEST_F(PanelTest, ChangesMadeElsewhereShowAtOnce) {
  // The keys act on the store, and the panel repaints from it with no click on the panel.
  press(Qt::Key_C);
  EXPECT_EQ(selected(panel().countInButtons()), std::vector<int>{2});
  press(Qt::Key_B);
  EXPECT_EQ(selected(panel().barButtons()), std::vector<int>{6});
  press(Qt::Key_M);
  EXPECT_EQ(selectedModes(), std::vector<MetronomeMode>{MetronomeMode::audio});
  // Values set through the project that no button holds leave their row with nothing selected; no
  // nearest button is lit in their place.
  mixer.project().setBeatsPerBar(5);
  mixer.project().setCountInBeats(1);
  EXPECT_TRUE(selected(panel().barButtons()).empty()) << "5 beats have no button";
  EXPECT_TRUE(selected(panel().countInButtons()).empty());
  mixer.project().setMetronomeVolume(0.8);
  EXPECT_EQ(panel().volumeSlider()->valueBox()->text(), "80%");
  // 0.125 is 12.5 %, which the value box shows as 13.
  mixer.project().setMetronomeVolume(0.125);
  EXPECT_EQ(panel().volumeSlider()->valueBox()->text(), "13%") << "halves round up";
  // The tempo box is untouched by the volume changes and still shows the fixture's 120 BPM.
  EXPECT_EQ(panel().tempoSlider()->valueBox()->text(), "120 BPM");
}

TEST_F(PanelTest, SlidersSetTheTempoAndVolumeAndDrawAnyTempo) {
  ui::ValueSlider* tempo = panel().tempoSlider()->slider();
  // A press and release on the slider's last pixel choose its top value, which reaches the store
  // and the metronome.
  mouseAt(tempo, QEvent::MouseButtonPress, {tempo->width() - 1.0, tempo->height() / 2.0});
  mouseAt(tempo, QEvent::MouseButtonRelease, {tempo->width() - 1.0, tempo->height() / 2.0});
  EXPECT_EQ(mixer.store().state().bpm, 300);
  EXPECT_EQ(metronome.bpm(), 300);
  ui::ValueSlider* volume = panel().volumeSlider()->slider();
  // A press at x = 1 on the volume slider gives 0.0.
  mouseAt(volume, QEvent::MouseButtonPress, {1, volume->height() / 2.0});
  mouseAt(volume, QEvent::MouseButtonRelease, {1, volume->height() / 2.0});
  EXPECT_EQ(mixer.store().state().metronomeVolume, 0.0);
  EXPECT_EQ(metronome.volume(), 0.0);

  // Tempos the slider cannot hold sit at its ends and are never written back.
  for (const int bpm : {400, 0, -20, 30, 300}) {
    mixer.project().setBpm(bpm);
    const double drawn = std::clamp(static_cast<double>(bpm), 30.0, 300.0);
    EXPECT_DOUBLE_EQ(tempo->realValue(), drawn) << bpm;
    EXPECT_EQ(panel().tempoSlider()->valueBox()->text(), QString::number(bpm) + " BPM");
    EXPECT_EQ(mixer.store().state().bpm, bpm);
  }
}

// A loaded project may carry a zero, negative or huge tempo; the value box shows it as it stands.
TEST_F(PanelTest, AProjectWithAStrangeTempoLoadsUnderThePanel) {
  for (const int bpm : {0, -5, 100000}) {
    project::ProjectDocument doc;
    doc.bpm = bpm;
    doc.tracks.push_back({0, "Only", 1.0, 0.0, false, true, std::nullopt, 0});  // one slot of eight
    projects.toLoad.project = project::LoadedProject{doc, folders.path()};
    FakeProjectView view;
    view.fileAnswer = folders.path() + "/old.otx";
    run(mixer.project().loadProject(view));
    EXPECT_EQ(panel().tempoSlider()->valueBox()->text(), QString::number(bpm) + " BPM");
  }
  // After the last load (100000 BPM), the value box still opens its dialog.
  panel().tempoSlider()->valueBox()->click();
  ASSERT_NE(screen->openDialog(), nullptr);
}

// One row of the beat-light table: the metronome mode, whether a count-in runs, and the light's
// expected idle state and caption.
struct LightCase {
  const char* name;
  MetronomeMode mode;
  bool countIn;
  bool idle;
  const char* caption;
};

TEST_F(PanelTest, TheBeatLightListensOnlyWhileItCanFlash) {
  const LightCase cases[] = {
      {"off", MetronomeMode::disabled, false, true, "VISUAL"},
      {"audio", MetronomeMode::audio, false, true, "VISUAL"},
      {"visual", MetronomeMode::visual, false, false, "VISUAL"},
      {"audio counting in", MetronomeMode::audio, true, false, "COUNT"},
      {"off counting in", MetronomeMode::disabled, true, false, "COUNT"},
      {"audio after the count-in", MetronomeMode::audio, false, true, "VISUAL"},
  };
  // Two count-in beats make each record start count in first, so the rows with countIn see an
  // active count-in.
  mixer.project().setCountInBeats(2);
  ui::BeatLight* light = panel().beatLight();
  for (const LightCase& c : cases) {
    mixer.project().setMetronomeMode(c.mode);
    if (c.countIn) {
      if (!track(0).isRecArmed) mixer.takes().toggleRecArm(0);  // each take disarms its track
      run(mixer.takes().toggleRecord());                        // counts in until time moves on
    }
    // This is an ASSERT because the later checks of a row mean nothing if the count-in state is
    // not what the row expects.
    ASSERT_EQ(mixer.store().state().isCountInActive, c.countIn) << c.name;
    EXPECT_EQ(light->isIdle(), c.idle) << c.name;
    // The light subscribes to the metronome only while not idle. The rows go from idle to
    // listening and back, so unsubscribing is checked too.
    EXPECT_EQ(metronome.tickListeners(), c.idle ? 0 : 1) << c.name;
    EXPECT_EQ(light->caption(), c.caption) << c.name;
    EXPECT_EQ(light->captionColour(), c.countIn ? ui::theme::kRed : ui::theme::kLightBlueAccent) << c.name;
    EXPECT_EQ(light->discColour(), c.idle ? ui::theme::kGrey : QColor(Qt::white)) << c.name;
    // On a listening light, a tick starts the flash's ticker.
    if (!c.idle) {
      metronome.tick();
      EXPECT_TRUE(light->ticker()->isRunning()) << c.name;
    }
    if (c.countIn) {
      scheduler.advance(Millis(1000));  // 2 beats at 120 BPM: the take starts
      // Stopping after the take starts clears the count-in, so the next row begins from the
      // transport at rest.
      run(mixer.transport().stop());
    }
  }
}

TEST_F(PanelTest, AFlashRisesAndFallsThenRestsUntilTheNextBeat) {
  mixer.project().setMetronomeMode(MetronomeMode::visual);
  const ui::MetronomeTicker* ticker = panel().beatLight()->ticker();
  EXPECT_EQ(ticker->value(), 0.0);
  metronome.tick();
  // A 60 ms wait lands inside the first flash, so the second tick is seen to restart it.
  QTest::qWait(60);
  metronome.tick();  // restarts the rise
  EXPECT_TRUE(ticker->isRunning());
  // Waits up to 2 s for the flash to end, after which the ticker rests at 0.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !ticker->isRunning(); }, 2000)) << "nothing runs between beats";
  EXPECT_EQ(ticker->value(), 0.0);
}

TEST_F(PanelTest, TheInputLevelShowsWhileRecording) {
  EXPECT_FALSE(panel().volumeMeter()->isVisible());
  mixer.takes().toggleRecArm(0);
  run(mixer.takes().toggleRecord());
  // The recorder's amplitude reaches the meter, which rounds -12.34 to one decimal.
  recorder.emitAmplitude(-12.34);
  EXPECT_TRUE(panel().volumeMeter()->isVisible());
  EXPECT_EQ(ui::VolumeMeter::levelText(panel().volumeMeter()->level()), "-12.3 dB");
  run(mixer.takes().toggleRecord());
  EXPECT_FALSE(panel().volumeMeter()->isVisible());

  // These rows follow a fill of (dB + 60) / 60 clamped to 0..1, for example -30 gives 30 / 60 =
  // 0.5. The colour is green up to -7 dB in this table and red from -5 dB.
  const std::tuple<double, double, QColor> levels[] = {
      {-70, 0.0, ui::theme::kGreen},      {-60, 0.0, ui::theme::kGreen},    {-30, 0.5, ui::theme::kGreen},
      {-7, 53.0 / 60, ui::theme::kGreen}, {-5, 55.0 / 60, ui::theme::kRed}, {0, 1.0, ui::theme::kRed},
      {6, 1.0, ui::theme::kRed}};
  for (const auto& [db, fill, colour] : levels) {
    EXPECT_DOUBLE_EQ(ui::VolumeMeter::fillFraction(db), fill) << db;
    EXPECT_EQ(ui::VolumeMeter::fillColour(db), colour) << db;
  }
}

TEST_F(PanelTest, TheGuardStopsATakeThroughTheController) {
  mixer.takes().toggleRecArm(0);
  run(mixer.takes().toggleRecord());
  ASSERT_TRUE(mixer.store().state().isRecording);
  // At 176400 bytes a second this is 90 s, under two minutes: the guard warns but recording goes
  // on.
  freeSpace.bytes = std::int64_t{176400} * 90;  // a minute and a half
  scheduler.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_EQ(screen->toast()->text(), "Warning: Disk space is very low! (< 2 mins remaining)");
  EXPECT_EQ(screen->toast()->style(), ui::ToastStyle::warning);
  EXPECT_TRUE(mixer.store().state().isRecording);
  // 29 s is under the half minute the guard needs, so it stops the take.
  freeSpace.bytes = std::int64_t{176400} * 29;
  scheduler.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_EQ(screen->toast()->text(), "DISK FULL - RECORDING STOPPED!");
  EXPECT_EQ(screen->toast()->style(), ui::ToastStyle::alarm);
  EXPECT_FALSE(mixer.store().state().isRecording);
  // The guard's stop goes through the controller as a user's stop does, so the take is saved to
  // track 0.
  EXPECT_TRUE(track(0).audioFilePath) << "the take landed on its track";

  // Playing alone is never stopped by the guard.
  giveAudio(3, 60.0);
  // Track 3 is given audio so there is something to play.
  run(mixer.transport().togglePlay());
  scheduler.advance(ui::PlaybackTimer::kQueryPeriod);
  EXPECT_TRUE(mixer.store().state().isPlaying);
}

}  // namespace
}  // namespace ostinel::testing

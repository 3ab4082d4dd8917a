/*
 * Drives the screen fixture with synthetic key presses and checks what each press did from
 * outside. Each row of the kCases table holds a key, its modifiers, a native scan code and a
 * predicate over an Outcome, and runs as its own parameterised test. ShortcutTest swaps the
 * project actions for counters, gives track 0 ten seconds of audio, rec-arms the track with id 4
 * and seeks to 500 ms before every test. pressAndSee snapshots the store state around one press,
 * then reads the open dialog, any visible toast and the counters. ShortcutRulesTest reuses that
 * setup for rules that take several steps.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "ui/screen_fixture.h"
#include "ui/toast_p.h"
#include "ui/transport_bar_p.h"

namespace ostinel::testing {
namespace {

using Mods = Qt::KeyboardModifiers;
constexpr Mods kNone = Qt::NoModifier;
constexpr Mods kCtrl = Qt::ControlModifier;
constexpr Mods kShift = Qt::ShiftModifier;
constexpr Mods kAlt = Qt::AltModifier;
constexpr Mods kMeta = Qt::MetaModifier;
// Qt sets this modifier on events that come from the numeric keypad, so rows combine it with the
// keypad scan codes below.
constexpr Mods kPad = Qt::KeypadModifier;

// Native scan codes as X11 reports them: the main row's 3, the keypad's 0, 1, 3, 4, 9.
constexpr quint32 kRow3 = 12;
constexpr quint32 kPad0 = 90;
constexpr quint32 kPad1 = 87;
constexpr quint32 kPad3 = 89;
constexpr quint32 kPad7 = 79;
constexpr quint32 kPad4 = 83;
constexpr quint32 kPad9 = 81;

// What one key press did, seen from outside.
struct Outcome {
  MixerState before;
  MixerState after;
  // Title of the dialog left open after the press; empty when none opened.
  QString dialog;
  QStringList dialogTexts;
  // Text of the toast, taken only while it is visible.
  QString message;
  // Copies of the fixture's counters after the press; each test builds a fresh fixture, so they
  // count only what this test pressed.
  int loads = 0;
  int saves = 0;
  int savesAs = 0;
  int exports = 0;
  int trackExports = 0;
  // Applies the expected edit to a copy of the earlier state and demands exact equality with the
  // later one, no dialog, no toast and no project action. Any extra side effect fails the row.
  // dialogTexts is not checked here.
  bool changedOnly(const std::function<void(MixerState&)>& expected) const {
    MixerState want = before;
    expected(want);
    return want == after && dialog.isEmpty() && message.isEmpty() && loads + saves + savesAs + exports + trackExports == 0;
  }
  // The expected edit does nothing, so the state must be unchanged and nothing else may happen.
  bool nothing() const {
    return changedOnly([](MixerState&) {});
  }
};

// A scanCode of 0 is used where a row relies on the key and modifiers alone.
struct KeyCase {
  const char* name;
  int key;
  Mods mods;
  quint32 scanCode;
  std::function<bool(const Outcome&)> expect;
};

// Test names and failure messages show the row's name, not its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

// Requires that exactly track id is armed and every other track is disarmed, including the id 4
// armed in setup. Example: key 3 gives armed(2), because ids count from 0 while the labels count
// from 1.
auto armed(int id) {
  return [id](const Outcome& o) {
    return o.changedOnly([id](MixerState& s) {
      for (Track& t : s.tracks) t.isRecArmed = t.id == id;
    });
  };
}
// Indexes tracks by position, which stands for the id here, as in soloed below.
auto muted(int id) {
  return
      [id](const Outcome& o) { return o.changedOnly([id](MixerState& s) { s.tracks[id].isMuted = true; }); };
}
auto soloed(int id) {
  return
      [id](const Outcome& o) { return o.changedOnly([id](MixerState& s) { s.tracks[id].isSoloed = true; }); };
}
// Checks only the title and an unchanged state. Counters and toast are not looked at.
auto dialog(const char* title) {
  return [title](const Outcome& o) { return o.dialog == QString::fromUtf8(title) && o.before == o.after; };
}
// The expected position is in milliseconds.
auto seeksTo(long long ms) {
  return [ms](const Outcome& o) {
    return o.changedOnly([ms](MixerState& s) { s.currentPosition = Millis(ms); });
  };
}
// A plain function so that rows can name it where they would otherwise write a lambda.
bool nothing(const Outcome& o) {
  return o.nothing();
}

// Expected values follow from the setup: position 500 ms on a 10 s track. Left gives 500 − 1000,
// clamped to 0. Right gives 1500. Down goes to the end at 10000.
const KeyCase kCases[] = {
    {"0 opens help", Qt::Key_0, kNone, 0, dialog("Keyboard Shortcuts")},
    {"Ctrl+0 opens help", Qt::Key_0, kCtrl, 0, dialog("Keyboard Shortcuts")},
    {"Alt+0 opens help", Qt::Key_0, kAlt, 0, dialog("Keyboard Shortcuts")},
    {"keypad 0 does nothing", Qt::Key_0, kPad, kPad0, nothing},
    {"3 arms track 3", Qt::Key_3, kNone, kRow3, armed(2)},
    {"3 by its meaning alone", Qt::Key_3, kNone, 0, armed(2)},
    {"Shift+3 arms like 3", Qt::Key_NumberSign, kShift, kRow3, armed(2)},
    {"Alt+3 mutes", Qt::Key_3, kAlt, kRow3, muted(2)},
    {"Meta+3 mutes", Qt::Key_3, kMeta, kRow3, muted(2)},
    {"Ctrl+3 solos", Qt::Key_3, kCtrl, kRow3, soloed(2)},
    {"Ctrl+Shift+3 solos", Qt::Key_NumberSign, kCtrl | kShift, kRow3, soloed(2)},
    {"Ctrl+Alt+3 asks to clear", Qt::Key_3, kCtrl | kAlt, kRow3, dialog("Delete Track Content?")},
    {"keypad 3 (Num Lock on) arms", Qt::Key_3, kPad, kPad3, armed(2)},
    {"Alt+keypad 3 mutes", Qt::Key_3, kPad | kAlt, kPad3, muted(2)},
    {"Shift+keypad 1 (Num Lock off: End) arms", Qt::Key_End, kPad | kShift, kPad1, armed(0)},
    {"Shift+Up arms track 8, no seek", Qt::Key_Up, kShift, 0, armed(7)},
    {"Ctrl+Shift+Left solos track 4", Qt::Key_Left, kCtrl | kShift, 0, soloed(3)},
    {"Shift+Page Down arms track 3", Qt::Key_PageDown, kShift, 0, armed(2)},
    {"keypad 4 (Num Lock off) neither arms nor seeks", Qt::Key_Left, kPad, kPad4, nothing},
    {"9 does nothing", Qt::Key_9, kNone, 0, nothing},
    {"keypad 9 does nothing", Qt::Key_9, kPad, kPad9, nothing},
    {"C cycles the count-in", Qt::Key_C, kNone, 0,
     [](const Outcome& o) { return o.changedOnly([](MixerState& s) { s.countInBeats = 2; }); }},
    {"Meta+C cycles the count-in", Qt::Key_C, kMeta, 0,
     [](const Outcome& o) { return o.changedOnly([](MixerState& s) { s.countInBeats = 2; }); }},
    {"Shift+C does nothing", Qt::Key_C, kShift, 0, nothing},
    {"Ctrl+C does nothing", Qt::Key_C, kCtrl, 0, nothing},
    {"B cycles the time signature", Qt::Key_B, kNone, 0,
     [](const Outcome& o) { return o.after.beatsPerBar != o.before.beatsPerBar; }},
    {"M cycles the metronome mode", Qt::Key_M, kNone, 0,
     [](const Outcome& o) {
       // One press moves the metronome from its starting mode to audio.
       // MThreeTimesComesBackToTheStart shows that three presses return it to disabled.
       return o.changedOnly([](MixerState& s) { s.metronomeMode = MetronomeMode::audio; });
     }},
    {"L loads", Qt::Key_L, kNone, 0,
     [](const Outcome& o) { return o.loads == 1 && o.saves + o.exports == 0; }},
    {"S saves", Qt::Key_S, kNone, 0,
     [](const Outcome& o) { return o.saves == 1 && o.loads + o.savesAs + o.exports == 0; }},
    {"Ctrl+S saves", Qt::Key_S, kCtrl, 0,
     [](const Outcome& o) { return o.saves == 1 && o.loads + o.savesAs + o.exports == 0; }},
    {"Ctrl+Shift+S saves as", Qt::Key_S, kCtrl | kShift, 0,
     [](const Outcome& o) { return o.savesAs == 1 && o.loads + o.saves + o.exports == 0; }},
    {"Ctrl+Alt+S does nothing", Qt::Key_S, kCtrl | kAlt, 0, nothing},
    {"E exports", Qt::Key_E, kNone, 0,
     [](const Outcome& o) { return o.exports == 1 && o.loads + o.saves + o.trackExports == 0; }},
    {"X exports the tracks", Qt::Key_X, kNone, 0,
     [](const Outcome& o) { return o.trackExports == 1 && o.loads + o.saves + o.exports == 0; }},
    {"Ctrl+X does nothing", Qt::Key_X, kCtrl, 0, nothing},
    {"Alt+S does nothing", Qt::Key_S, kAlt, 0, nothing},
    {"T: tuner", Qt::Key_T, kNone, 0, dialog("Tuner")},
    {"A: auto-BPM", Qt::Key_A, kNone, 0, dialog("Auto-BPM")},
    {"Tab: tempo dialog", Qt::Key_Tab, kNone, 0, dialog("Set Tempo")},
    {"Space plays", Qt::Key_Space, kNone, 0, [](const Outcome& o) { return o.after.isPlaying; }},
    {"Shift+Space plays", Qt::Key_Space, kShift, 0, [](const Outcome& o) { return o.after.isPlaying; }},
    {"Alt+Space plays", Qt::Key_Space, kAlt, 0, [](const Outcome& o) { return o.after.isPlaying; }},
    {"Ctrl+Space records", Qt::Key_Space, kCtrl, 0, [](const Outcome& o) { return o.after.isRecording; }},
    {"Ctrl+Shift+Space records", Qt::Key_Space, kCtrl | kShift, 0,
     [](const Outcome& o) { return o.after.isRecording; }},
    {"Left seeks back a second, not below 0", Qt::Key_Left, kNone, 0, seeksTo(0)},
    {"Right seeks a second on", Qt::Key_Right, kNone, 0, seeksTo(1500)},
    {"Ctrl+Alt+Right seeks like Right", Qt::Key_Right, kCtrl | kAlt, 0, seeksTo(1500)},
    {"Up seeks to the start", Qt::Key_Up, kNone, 0, seeksTo(0)},
    {"Down seeks to the end", Qt::Key_Down, kNone, 0, seeksTo(10000)},
    {"Home returns to the start", Qt::Key_Home, kNone, 0, seeksTo(0)},
    {"keypad 7 (Num Lock off: Home) does nothing", Qt::Key_Home, kPad, kPad7, nothing},
    {"I sets the loop's in point here", Qt::Key_I, kNone, 0,
     [](const Outcome& o) {
       return o.changedOnly([](MixerState& s) { s.loopRange = FrameRange(22'050, 441'000); });
     }},
    {"O sets the loop's out point here", Qt::Key_O, kNone, 0,
     [](const Outcome& o) {
       // O moves the end to the current 500 ms position and keeps the start at 0.
       return o.changedOnly([](MixerState& s) { s.loopRange = FrameRange(0, 22'050); });
     }},
    {"R turns the loop on", Qt::Key_R, kNone, 0,
     [](const Outcome& o) { return o.changedOnly([](MixerState& s) { s.isLoopOn = true; }); }},
    {"Ctrl+R does nothing", Qt::Key_R, kCtrl, 0, nothing},
    // The track of the fixture is not saved: the reset offers to save it first.
    {"Escape asks to reset", Qt::Key_Escape, kNone, 0, dialog("Save changes to Untitled?")},
    {"Meta+Escape asks to reset", Qt::Key_Escape, kMeta, 0, dialog("Save changes to Untitled?")},
    {"Shift+Escape does nothing", Qt::Key_Escape, kShift, 0, nothing},
    {"F5 does nothing", Qt::Key_F5, kNone, 0, nothing},
    // The fixture's last step loaded track 1's file; nothing was undone yet.
    {"Ctrl+Z undoes", Qt::Key_Z, kCtrl, 0,
     [](const Outcome& o) {
       // Undo takes back the fixture's audio load. Track 0 is empty again, and with no audio left
       // the longest duration drops to zero.
       return o.changedOnly([](MixerState& s) {
         s.tracks[0] = Track::empty(0);
         s.maxDuration = Micros(0);
       });
     }},
    {"Ctrl+Shift+Z has nothing to redo", Qt::Key_Z, kCtrl | kShift, 0, nothing},
    {"Ctrl+Y has nothing to redo", Qt::Key_Y, kCtrl, 0, nothing},
    {"Z does nothing", Qt::Key_Z, kNone, 0, nothing},
    {"Ctrl+Alt+Z does nothing", Qt::Key_Z, kCtrl | kAlt, 0, nothing},
};

// Parameterised over the table rows. The ScreenTest base supplies the screen, mixer, press,
// textsOf and giveAudio used here.
class ShortcutTest : public ScreenTest, public ::testing::WithParamInterface<KeyCase> {
 protected:
  ShortcutTest() {
    // Each project action becomes a coroutine that only bumps its counter, so a row can see which
    // action ran and how often.
    screen->setProjectActions({.load = [this](ProjectView&) { return count(loads); },
                               .save = [this](ProjectView&) { return count(saves); },
                               .exportMix = [this](ProjectView&) { return count(exports); },
                               .saveAs = [this](ProjectView&) { return count(savesAs); },
                               .exportTracks = [this](ProjectView&) { return count(trackExports); }});
    // Audio must come first so the seek has a duration to scale: 0.05 of 10 s is 500 ms.
    giveAudio(0, 10.0);
    // An armed track other than the target lets armed() prove that arming one track clears the
    // others.
    mixer.takes().toggleRecArm(4);
    mixer.transport().seek(0.05);  // 500 ms
  }
  // A question still open is answered "Cancel", so whatever waits for it ends with the test.
  ~ShortcutTest() override {
    while (ui::ModalOverlay* open = screen->openDialog()) open->finish();
    // Lets events queued by the finished dialogs run before the fixture is torn down.
    QApplication::processEvents();
  }
  // Completes at once. The counter is a fixture member, so it outlives the coroutine.
  static QCoro::Task<> count(int& counter) {
    ++counter;
    co_return;
  }

  // State is read on both sides of the press, and dialog, toast and counters after it, so all of
  // them reflect this one press.
  Outcome pressAndSee(const KeyCase& c) {
    Outcome o;
    o.before = mixer.store().state();
    press(c.key, c.mods, c.scanCode);
    o.after = mixer.store().state();
    // Only a dialog still open after the press is recorded.
    if (auto* d = screen->openDialog()) {
      o.dialog = d->title();
      o.dialogTexts = textsOf(d);
    }
    if (screen->toast()->isVisible()) o.message = screen->toast()->text();
    o.loads = loads;
    o.saves = saves;
    o.savesAs = savesAs;
    o.exports = exports;
    o.trackExports = trackExports;
    return o;
  }

  int loads = 0;
  int saves = 0;
  int savesAs = 0;
  int exports = 0;
  int trackExports = 0;
};

// The row's name is streamed into the failure so it shows which shortcut failed.
TEST_P(ShortcutTest, ActsOnKeyDown) {
  const KeyCase& c = GetParam();
  EXPECT_TRUE(c.expect(pressAndSee(c))) << c.name;
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_'.
// For example, "Ctrl+0 opens help" becomes Ctrl_0_opens_help. Names must stay unique after this
// mapping, or instantiation fails.
INSTANTIATE_TEST_SUITE_P(EveryRow, ShortcutTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KeyCase>& row) {
                           std::string name;
                           for (const char ch : std::string(row.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// A separate name lets TEST_F cases reuse the same setup without a table row.
class ShortcutRulesTest : public ShortcutTest {};

TEST_F(ShortcutRulesTest, DeleteConfirmationNamesTheTrack) {
  // Ctrl+Alt on the main-row 8 targets id 7, which the dialog calls Track 8.
  press(Qt::Key_8, kCtrl | kAlt, 17);
  ASSERT_NE(screen->openDialog(), nullptr);
  EXPECT_TRUE(
      textsOf(screen->openDialog()).contains("Are you sure you want to clear the content of Track 8?"));
}

TEST_F(ShortcutRulesTest, RightStopsAtTheEnd) {
  // 0.96 of 10 s is 9600 ms. Right would reach 10 600 ms, so it must stop at 10 000.
  mixer.transport().seek(0.96);
  press(Qt::Key_Right);
  EXPECT_EQ(mixer.store().state().currentPosition, Millis(10000));
}

TEST_F(ShortcutRulesTest, RepeatsAndReleasesAreIgnored) {
  // The last argument marks the event as an auto-repeat. The later plain press proves the key
  // itself still arms, so the earlier silence came from the repeat and release flags.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_3, kNone, QString(), true);
  QApplication::sendEvent(screen.get(), &repeat);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_3, kNone);
  QApplication::sendEvent(screen.get(), &release);
  EXPECT_FALSE(track(2).isRecArmed);
  press(Qt::Key_3);
  EXPECT_TRUE(track(2).isRecArmed);
}

TEST_F(ShortcutRulesTest, MThreeTimesComesBackToTheStart) {
  for (int i = 0; i < 3; ++i) press(Qt::Key_M);
  EXPECT_EQ(mixer.store().state().metronomeMode, MetronomeMode::disabled);
}

// Space pauses where the song stands and goes on from there; Home goes back to the start.
TEST_F(ShortcutRulesTest, SpacePausesAndResumesAndHomeGoesBackToTheStart) {
  // Space toggles playback, starting from the 500 ms set in setup.
  press(Qt::Key_Space);
  ASSERT_TRUE(mixer.store().state().isPlaying);
  press(Qt::Key_Space);
  EXPECT_FALSE(mixer.store().state().isPlaying);
  // The pause must keep the reached position, not fall back below the start of 500 ms.
  EXPECT_GE(mixer.store().state().currentPosition, Millis(500)) << "kept where it paused";
  press(Qt::Key_Space);
  EXPECT_TRUE(mixer.store().state().isPlaying);
  // Home while playing jumps to 0 and keeps playing.
  press(Qt::Key_Home);
  EXPECT_TRUE(mixer.store().state().isPlaying);
  EXPECT_EQ(mixer.store().state().currentPosition, Millis(0));
}

TEST_F(ShortcutRulesTest, WithoutAudioArrowsDoNothingButSpaceStillPlays) {
  // Clearing track 0 removes the only audio, so no seek has a duration to work with.
  run(mixer.project().clearTrack(0));
  const MixerState before = mixer.store().state();
  for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}) press(key);
  EXPECT_EQ(mixer.store().state(), before);
  // Audio on another track is enough for Space to play again.
  giveAudio(1, 4.0);
  press(Qt::Key_Space);
  EXPECT_TRUE(mixer.store().state().isPlaying);
}

// While a dialog is open it holds the keyboard; once it closes the shortcuts act again.
TEST_F(ShortcutRulesTest, NoShortcutActsWhileADialogIsOpen) {
  // The help dialog is opened here to hold the keyboard for the presses that follow.
  press(Qt::Key_0);
  ASSERT_NE(screen->openDialog(), nullptr);
  press(Qt::Key_3);
  press(Qt::Key_Space);
  EXPECT_FALSE(track(2).isRecArmed);
  EXPECT_FALSE(mixer.store().state().isPlaying);
  // Escape goes to the dialog while it is open, so the reset question must not appear.
  press(Qt::Key_Escape);  // closes the help dialog, opens no reset confirmation
  EXPECT_EQ(screen->openDialog(), nullptr);
  press(Qt::Key_3);
  EXPECT_TRUE(track(2).isRecArmed);
}

// Both redo keys do again what Ctrl+Z took back.
TEST_F(ShortcutRulesTest, CtrlShiftZAndCtrlYRedo) {
  // The state right after the fixture's load, which every redo must restore.
  const MixerState loaded = mixer.store().state();
  // The first pass tries Ctrl+Shift+Z and the second Ctrl+Y. Each pass undoes and redoes, so both
  // start from the loaded state.
  for (const Mods redo : {kCtrl | kShift, kCtrl}) {
    press(Qt::Key_Z, kCtrl);
    EXPECT_FALSE(track(0).hasAudio());
    press(redo == kCtrl ? Qt::Key_Y : Qt::Key_Z, redo);
    EXPECT_EQ(mixer.store().state(), loaded);
  }
}

// A press on any control inside the screen reaches the screen's filter.
TEST_F(ShortcutRulesTest, KeysOnAChildControlReachTheScreen) {
  // The event is sent straight to a child widget, never to the screen itself.
  QWidget* child = screen->transportBar();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Tab, kNone);
  QApplication::sendEvent(child, &down);
  ASSERT_NE(screen->openDialog(), nullptr);
  EXPECT_EQ(screen->openDialog()->title(), "Set Tempo");
}

}  // namespace
}  // namespace ostinel::testing

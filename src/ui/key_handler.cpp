/*
 * Turns one key press into a mixer operation or a ShortcutTargets callback. Digit keys are
 * recognised by native scan code where the platform reports one, and otherwise by Qt's key and
 * KeypadModifier, so main-row and keypad digits stay apart under Shift and with Num Lock off.
 * handleKeyEvent tries the cases in a fixed order (help, tracks, undo/redo, save, plain letters,
 * Space) and ends in seeking; the first match returns.
 */
#include "ui/key_handler_p.h"

#include <QKeyEvent>
#include <algorithm>
#include <array>

#include "base/async.h"
#include "mixer/mixer_notifier.h"

namespace ostinel::ui {
namespace {

// Native scan codes of the keypad's digit keys 0..9 and of the main row's digits 0..9.
// X11 and Wayland report evdev codes + 8; Windows reports set-1 scan codes.
#ifdef Q_OS_WIN
constexpr std::array<quint32, 10> kKeypadScanCodes = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                      0x4C, 0x4D, 0x47, 0x48, 0x49};
constexpr std::array<quint32, 10> kRowScanCodes = {0x0B, 0x02, 0x03, 0x04, 0x05,
                                                   0x06, 0x07, 0x08, 0x09, 0x0A};
#else
constexpr std::array<quint32, 10> kKeypadScanCodes = {90, 87, 88, 89, 83, 84, 85, 79, 80, 81};
constexpr std::array<quint32, 10> kRowScanCodes = {19, 10, 11, 12, 13, 14, 15, 16, 17, 18};
#endif

// What the keypad's digits 0..9 mean with Num Lock off.
constexpr std::array<int, 10> kKeypadNavigation = {
    Qt::Key_Insert, Qt::Key_End,   Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Left,
    Qt::Key_Clear,  Qt::Key_Right, Qt::Key_Home, Qt::Key_Up,       Qt::Key_PageUp};

// Gives the position of the first match. The tables are in digit order, so the index is the digit;
// returns nullopt when the value is absent.
std::optional<int> indexIn(const auto& table, auto value) {
  const auto it = std::find(table.begin(), table.end(), value);
  if (it == table.end()) return std::nullopt;
  return static_cast<int>(it - table.begin());
}

std::optional<int> digitOf(int key) {
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return key - Qt::Key_0;
  return std::nullopt;
}

// The digit of the main keyboard row, also when Shift turns it into a symbol.
std::optional<int> rowDigit(const QKeyEvent& event) {
  // Keypad digits also carry Key_0..Key_9, so they are ruled out first. The scan code then catches
  // a shifted digit whose key() is a symbol; with no scan code or no match, the Qt key decides.
  if (keypadDigit(event)) return std::nullopt;
  if (event.nativeScanCode() != 0) {
    if (const auto d = indexIn(kRowScanCodes, event.nativeScanCode())) return d;
  }
  return digitOf(event.key());
}

bool held(const QKeyEvent& event, Qt::KeyboardModifier m) {
  return event.modifiers().testFlag(m);
}

void seekBy(const QKeyEvent& event, const MixerState& state, MixerNotifier& mixer) {
  // Both counts are divided by 1000, and a step is 1000 of those units. Example: with m = 10000
  // and p = 9500, Right seeks min(10500, 10000) / 10000 = 1.0; with p = 500, Left seeks max(-500,
  // 0) / 10000 = 0.0. A zero or negative length returns before any division.
  const long long m = state.maxDuration.count() / 1000;
  const long long p = state.currentPosition.count() / 1000;
  if (m <= 0) return;
  if (keypadDigit(event)) return;  // the keypad's arrows (Num Lock off) do not seek
  switch (event.key()) {
    case Qt::Key_Left:
      mixer.transport().seek(static_cast<double>(std::max(p - 1000, 0LL)) / static_cast<double>(m));
      break;
    case Qt::Key_Right:
      mixer.transport().seek(static_cast<double>(std::min(p + 1000, m)) / static_cast<double>(m));
      break;
    case Qt::Key_Up: mixer.transport().seek(0.0); break;
    case Qt::Key_Down: mixer.transport().seek(1.0); break;
    case Qt::Key_Home: mixer.transport().returnToStart(); break;
    default: break;
  }
}

// Cycles disabled → audio → visual → disabled; the return after the switch covers a value outside
// the enum.
MetronomeMode nextMode(MetronomeMode mode) {
  switch (mode) {
    case MetronomeMode::disabled: return MetronomeMode::audio;
    case MetronomeMode::audio: return MetronomeMode::visual;
    case MetronomeMode::visual: return MetronomeMode::disabled;
  }
  return MetronomeMode::disabled;
}

}  // namespace

std::optional<int> keypadDigit(const QKeyEvent& event) {
  // The scan code is tried first because it names the key whatever Num Lock says. Only then does
  // KeypadModifier count: a digit key is taken as is, and a navigation key is mapped back through
  // kKeypadNavigation, so Key_Home gives 7.
  if (event.nativeScanCode() != 0) {
    if (const auto d = indexIn(kKeypadScanCodes, event.nativeScanCode())) return d;
  }
  if (!held(event, Qt::KeypadModifier)) return std::nullopt;
  if (const auto d = digitOf(event.key())) return d;
  return indexIn(kKeypadNavigation, event.key());
}

std::optional<int> trackKey(const QKeyEvent& event) {
  std::optional<int> digit = rowDigit(event);
  // A keypad digit counts by its meaning: with Num Lock off it is a navigation key.
  if (!digit && keypadDigit(event)) digit = digitOf(event.key());
  if (digit && *digit >= 1 && *digit <= 8) return *digit - 1;
  // With Shift, a navigation key at positions 1..8 of kKeypadNavigation selects a track: Key_End
  // stands at 1 and gives track 0. Insert (0) and PageUp (9) select nothing.
  if (held(event, Qt::ShiftModifier)) {
    if (const auto n = indexIn(kKeypadNavigation, event.key()); n && *n >= 1 && *n <= 8) return *n - 1;
  }
  return std::nullopt;
}

void handleKeyEvent(const QKeyEvent& event, const MixerState& state, MixerNotifier& mixer,
                    const ShortcutTargets& targets) {
  const bool ctrl = held(event, Qt::ControlModifier);
  const bool shift = held(event, Qt::ShiftModifier);
  const bool alt = held(event, Qt::AltModifier);
  const bool altOrMeta = alt || held(event, Qt::MetaModifier);

  // The optional equals 0 only when it holds the digit 0, so main-row 0 opens help under any
  // modifiers.
  if (rowDigit(event) == 0) {
    targets.showHelp();
    return;
  }
  // Track keys win over every case below. Ctrl and Alt-or-Meta together pick exactly one of arm,
  // mute, solo or delete confirmation.
  if (const auto i = trackKey(event)) {
    if (!ctrl && !altOrMeta) mixer.takes().toggleRecArm(*i);
    if (!ctrl && altOrMeta) mixer.mix().toggleMute(*i);
    if (ctrl && !altOrMeta) mixer.mix().toggleSolo(*i);
    if (ctrl && altOrMeta) targets.confirmDeleteTrack(*i);
    return;
  }
  if (ctrl && !altOrMeta && (event.key() == Qt::Key_Z || event.key() == Qt::Key_Y)) {
    if (shift || event.key() == Qt::Key_Y) {
      mixer.redo();
    } else {
      mixer.undo();
    }
    return;
  }
  if (ctrl && !alt && event.key() == Qt::Key_S) {
    if (shift) {
      targets.saveProjectAs();
    } else {
      targets.saveProject();
    }
    return;
  }
  // Meta is not part of this test, so Meta with one of these letters still reaches these cases.
  if (!ctrl && !shift && !alt) {
    switch (event.key()) {
      case Qt::Key_C: mixer.project().cycleCountIn(); return;
      case Qt::Key_B: mixer.project().cycleTimeSignature(); return;
      case Qt::Key_L: targets.loadProject(); return;
      case Qt::Key_S: targets.saveProject(); return;
      case Qt::Key_E: targets.exportProject(); return;
      case Qt::Key_X: targets.exportTracks(); return;
      case Qt::Key_M: mixer.project().setMetronomeMode(nextMode(state.metronomeMode)); return;
      case Qt::Key_T: targets.openTuner(); return;
      case Qt::Key_A: targets.openAutoBpm(); return;
      case Qt::Key_Tab: targets.showBpmDialog(state.bpm); return;
      case Qt::Key_I: mixer.transport().setLoopIn(); return;
      case Qt::Key_O: mixer.transport().setLoopOut(); return;
      case Qt::Key_R: mixer.transport().toggleLoop(); return;  // R: repeat (L loads)
      default: break;
    }
  }
  if (event.key() == Qt::Key_Space) {
    // Any modifier other than Ctrl still toggles playback. The returned operation is handed to
    // async::detach rather than awaited here.
    async::detach(ctrl ? mixer.takes().toggleRecord() : mixer.transport().togglePlay());
    return;
  }
  seekBy(event, state, mixer);
}

}  // namespace ostinel::ui

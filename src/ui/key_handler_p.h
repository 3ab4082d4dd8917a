#pragma once

#include <functional>
#include <optional>

class QKeyEvent;

namespace ostinel {
class MixerNotifier;
struct MixerState;
}  // namespace ostinel

namespace ostinel::ui {

// What a shortcut can open besides the controller's operations.
struct ShortcutTargets {
  std::function<void()> showHelp;
  std::function<void(int)> confirmDeleteTrack;
  std::function<void()> loadProject;
  std::function<void()> saveProject;    // S, Ctrl+S: into the project's own file
  std::function<void()> saveProjectAs;  // Ctrl+Shift+S: asks for the file
  std::function<void()> exportProject;
  std::function<void()> exportTracks;  // X: one file per track
  std::function<void()> openTuner;
  std::function<void()> openAutoBpm;
  std::function<void(int)> showBpmDialog;
};

// The keypad digit (0..9) whose key was pressed, by the key's position: Qt marks keypad keys
// with KeypadModifier, and the native scan code names the key whatever Num Lock says.
std::optional<int> keypadDigit(const QKeyEvent& event);
// The track (0..7) a key selects, if any: the digits 1-8 of the main row or the keypad, with
// any modifiers; with Shift, the keys the keypad digits produce without Num Lock.
std::optional<int> trackKey(const QKeyEvent& event);

// Maps one key press (never a release or a repeat) to one action.
void handleKeyEvent(const QKeyEvent& event, const MixerState& state, MixerNotifier& mixer,
                    const ShortcutTargets& targets);

}  // namespace ostinel::ui

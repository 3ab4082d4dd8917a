#pragma once

#include <functional>
#include <optional>

#include "mixer/mixer_notifier.h"
#include "mixer/run_journal.h"

class QWidget;

namespace ostinel::ui {

class ModalOverlay;

// What the musician answers to a recovered take; the dialog closes right after. A click
// outside it keeps the file, as "Keep the file" does: nothing is deleted without asking.
struct RecoveryAnswers {
  std::function<void()> placeOnTrack;  // onto the free track offered
  std::function<void()> replaceTrack;  // onto its own track, which holds audio
  std::function<void()> keepFile;
  std::function<void()> deleteFile;
};

// "Recovered take from <date>, <length>", with "Put it on track N" for `freeTrack` (only a
// track without audio is offered), or "Replace track N" for the take's own track when every
// track holds audio; "Keep the file" and "Delete" (in red).
ModalOverlay* showRecoveryDialog(QWidget* host, const RecoveredTake& take, std::optional<int> freeTrack,
                                 RecoveryAnswers answers);

// "Restore the session from <date>: N tracks, M takes?", with "Not Now" (as a click outside
// it: the takes are then offered one by one) and "Restore".
ModalOverlay* showSessionRestoreDialog(QWidget* host, const MixerNotifier::SessionOffer& offer,
                                       std::function<void()> restore);

}  // namespace ostinel::ui

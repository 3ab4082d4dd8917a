#pragma once

class QWidget;

namespace ostinel {
class MixerNotifier;
}

namespace ostinel::ui {

class ModalOverlay;

// The confirmations for the destructive actions: a title, a dimmed text, "Cancel" and a red
// confirming button. Each returns as soon as it is open.
ModalOverlay* confirmDeleteTrack(QWidget* host, MixerNotifier& mixer, int trackId);
ModalOverlay* confirmReset(QWidget* host, MixerNotifier& mixer);
ModalOverlay* confirmQuit(QWidget* host, MixerNotifier& mixer);

}  // namespace ostinel::ui

#pragma once

#include <QStringList>
#include <functional>

#include "mixer/project_view.h"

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
// "Replace Track N?" before a recovered take takes the place of the audio on track `trackId`;
// `replace` runs after "Replace".
ModalOverlay* confirmReplaceTrack(QWidget* host, int trackId, std::function<void()> replace);

// "Save changes to <name>?" with "Don't Save" (red), "Cancel" and "Save" (amber, pressed by
// Enter). The answer is reported by `chosen` just before the dialog closes; Escape and a
// click outside leave it at "Cancel".
ModalOverlay* askToSaveChanges(QWidget* host, const QString& projectName, ProjectView::SaveChoice* chosen);

// "Replace N files?": `folder` already holds `names` (the first few shown, then how many
// more), with "Cancel" and a red "Replace". `chosen` is true only after "Replace"; Escape
// and a click outside leave it false.
ModalOverlay* askToReplaceFiles(QWidget* host, const QString& folder, const QStringList& names, bool* chosen);

}  // namespace ostinel::ui

#pragma once

#include <cstdint>
#include <optional>

#include "mixer/project_view.h"

class QWidget;

namespace ostinel::ui {

class ModalOverlay;

// "Export Format": a row of bit depths (16, 24: WAV and FLAC), a row of loudness targets
// (Off, the default; -14 LUFS for streaming; -23 LUFS for broadcast), then one entry per
// format (MP3, WAV, FLAC) that closes the dialog with the choice, reported by `chosen`
// just before it closes. A click outside closes it with none.
ModalOverlay* showExportFormatDialog(QWidget* host, std::optional<ProjectView::ExportChoice>* chosen);

// "Export Tracks": the bit depths as above, "Dry (unity, centre)" (off by default), then
// "Export to WAV" and "Export to FLAC", reported by `chosen` the same way.
ModalOverlay* showTracksExportDialog(QWidget* host, std::optional<ProjectView::TracksChoice>* chosen);

// "The mix clips (N samples over full scale)" with "Lower the master", "Normalize",
// "Export anyway" and "Cancel"; the answer is in `chosen` when it closes (Escape and a
// click outside leave it at "Cancel").
ModalOverlay* askAboutClipping(QWidget* host, std::int64_t clippedSamples, ProjectView::ClipChoice* chosen);

}  // namespace ostinel::ui

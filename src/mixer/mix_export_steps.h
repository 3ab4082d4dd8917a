#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "mixer/project_view.h"
#include "project/project_service.h"

namespace ostinel {

// The loudness "Normalize" brings a clipping mix to when the musician chose no target:
// the streaming services' level.
inline constexpr double kDefaultNormalizeLufs = -14.0;

// "wav", "flac" or "mp3".
QString extensionOf(project::AudioFileKind kind);

// How loud the mix goes out: the master it is mixed with and the gain after it.
struct MixLevel {
  double master = 1.0;
  double gain = 1.0;
};

// The first pass of a mix export (the first of two on `progress`): the mix measured, then
// the gain that brings it to the chosen loudness, or, when it would clip, the musician's
// answer to that (the view's progress is hidden while they are asked, and shown again).
// "Lower the master" lowers the master just below clipping; the caller sets the fader to
// it. None when the export stops there: cancelled (`progress` then says so), or nothing to
// mix or a failure (logged by the service).
QCoro::Task<std::optional<MixLevel>> levelForExport(ProjectView& view, project::ProjectService& projects,
                                                    std::vector<project::ProjectTrack> tracks, double master,
                                                    ProjectView::ExportChoice choice, project::ProgressRef progress);

// "Exported to <path>" with the loudness, the true peak and the clipped samples of the file.
QString exportedMessage(const QString& path, const project::MixMeasurement& measured);

}  // namespace ostinel

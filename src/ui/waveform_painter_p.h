#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>
#include <vector>

#include "dsp/peaks.h"
#include "ui/timeline_mapping.h"

namespace ostinel::ui {

// One lane's waveform in `lane`, over the columns `fromX` .. `toX` alone: each column is the
// lowest and highest value of the few peaks it spans, of the level that the zoom picks, so
// the cost follows the width drawn and never the file's length. Zoomed in closer than the
// finest level (Peaks::kBaseFrames frames a peak), each of its peaks is drawn as a step as
// wide as the frames it spans: the file is never read for the view. `fileOffset`: the file's
// frame that plays at song frame 0 (the track's latency correction).
void paintWaveform(QPainter& p, const QRect& lane, int fromX, int toX, const TimelineMapping& map,
                   const dsp::Peaks& peaks, std::int64_t fileOffset, const QColor& colour);

// A take as it is recorded: the input's level (0 .. 1) at song frames, in frame order, each
// held until the next.
struct LevelPoint {
  std::int64_t frame = 0;
  double level = 0.0;
};
void paintLevels(QPainter& p, const QRect& lane, int fromX, int toX, const TimelineMapping& map,
                 const std::vector<LevelPoint>& levels, std::int64_t endFrame, const QColor& colour);

}  // namespace ostinel::ui

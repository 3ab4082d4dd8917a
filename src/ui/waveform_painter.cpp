/*
 * Paints a lane's waveform from precomputed peaks and a recording take's level trace, only over
 * the exposed pixel columns. paintWaveform uses the peaks level that suits the zoom, reduces the
 * peaks under each column to a low/high span over all channels, and fills these spans in an
 * offscreen image that is drawn once. paintLevels walks the sorted level points alongside the
 * columns and draws one vertical line a column. Both get column-to-frame positions from the
 * TimelineMapping.
 */
#include <QImage>
#include <QLineF>
#include <algorithm>
#include <array>
#include <cmath>

#include "ui/waveform_painter_p.h"

namespace ostinel::ui {
namespace {

// Every peak value's level, looked up rather than squared once per column.
const std::array<double, 256>& levels() {
  // The table is built on first use. Its index is the signed value plus 128, so -128 lands at 0
  // and 127 at 255.
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int v = -128; v < 128; ++v)
      t[static_cast<std::size_t>(v + 128)] = dsp::peakLevel(static_cast<std::int8_t>(v));
    return t;
  }();
  return table;
}

double levelOf(std::int8_t v) {
  return levels()[static_cast<std::size_t>(v + 128)];
}

}  // namespace

void paintWaveform(QPainter& p, const QRect& lane, int fromX, int toX, const TimelineMapping& map,
                   const dsp::Peaks& peaks, std::int64_t fileOffset, const QColor& colour) {
  const dsp::Peaks::Level& level = peaks.levelFor(map.framesPerPixel());
  const std::int64_t count = peaks.peakCount(level);
  const int channels = peaks.channels;
  fromX = std::max(fromX, 0);
  if (toX < fromX || lane.height() <= 0) return;
  // Written pixel by pixel into an image of the exposed columns, then drawn at once: a line
  // a column through the painter costs several times more.
  QImage image(toX - fromX + 1, lane.height(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QRgb ink = qPremultiply(colour.rgba());
  auto* pixels = reinterpret_cast<QRgb*>(image.bits());
  const auto stride = static_cast<std::ptrdiff_t>(image.bytesPerLine() / 4);
  const double centre = lane.height() / 2.0;
  const double half = lane.height() / 2.0 - 1.0;
  for (int x = fromX; x <= toX; ++x) {
    const std::int64_t first = map.frameAt(x) + fileOffset;
    const std::int64_t end = map.frameAt(x + 1) + fileOffset;
    // A column wholly before the file's first frame, after the offset, draws nothing, but later
    // columns may still reach the file.
    if (end <= 0) continue;
    // Frames become peak indices by division. For example, with 256 frames a peak, frames
    // 1000..1300 give from 3 and to (1300+255)/256 = 6. The clamp keeps at least one peak.
    const std::int64_t from = std::max<std::int64_t>(first, 0) / level.framesPerPeak;
    // The first column past the last peak or frame ends the loop.
    if (from >= count || first >= peaks.frames) break;
    const std::int64_t to =
        std::clamp<std::int64_t>((end + level.framesPerPeak - 1) / level.framesPerPeak, from + 1, count);
    // Both start inverted so that any peak narrows them. Each peak holds a low/high pair for each
    // channel in turn.
    std::int8_t low = 127;
    std::int8_t high = -127;
    for (std::int64_t i = from; i < to; ++i) {
      const std::int8_t* peak = level.values.data() + i * 2 * channels;
      for (int c = 0; c < channels; ++c) {
        low = std::min(low, peak[2 * c]);
        high = std::max(high, peak[2 * c + 1]);
      }
    }
    // A level of 1 reaches half the height less one pixel from the centre. Bottom is clamped to at
    // least top, so every drawn column fills one pixel or more.
    const int top =
        std::clamp(static_cast<int>(std::floor(centre - levelOf(high) * half)), 0, lane.height() - 1);
    const int bottom =
        std::clamp(static_cast<int>(std::ceil(centre - levelOf(low) * half)), top, lane.height() - 1);
    for (int y = top; y <= bottom; ++y) pixels[y * stride + (x - fromX)] = ink;
  }
  p.drawImage(lane.left() + fromX, lane.top(), image);
}

void paintLevels(QPainter& p, const QRect& lane, int fromX, int toX, const TimelineMapping& map,
                 const std::vector<LevelPoint>& levels, std::int64_t endFrame, const QColor& colour) {
  const double centre = lane.top() + lane.height() / 2.0;
  const double half = lane.height() / 2.0 - 1.0;
  // The point in effect at the first column, then onwards column by column.
  auto it = std::upper_bound(levels.begin(), levels.end(), map.frameAt(std::max(fromX, 0)),
                             [](std::int64_t f, const LevelPoint& point) { return f < point.frame; });
  // When no point lies at or before the first column's frame, the whole trace is skipped.
  if (it == levels.begin()) return;
  --it;
  std::vector<QLineF> columns;
  for (int x = std::max(fromX, 0); x <= toX; ++x) {
    const std::int64_t end = std::min(map.frameAt(x + 1), endFrame);
    if (map.frameAt(x) >= endFrame) break;
    double level = it->level;
    // Every point that starts inside this column raises its level, so a short burst narrower than
    // a pixel stays visible.
    while (std::next(it) != levels.end() && std::next(it)->frame < end)
      level = std::max(level, (++it)->level);
    const double h = std::clamp(level, 0.0, 1.0) * half;
    const double left = lane.left() + x + 0.5;
    columns.emplace_back(left, centre - h, left, centre + h + 0.5);
  }
  p.setPen(QPen(colour, 1.0));
  p.drawLines(columns.data(), static_cast<int>(columns.size()));
}

}  // namespace ostinel::ui

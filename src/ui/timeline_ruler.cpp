/*
 * Paints the timeline's ruler over a range of columns: the background, then an optional loop band
 * clipped to those columns, then bars and beats in the upper half, clock time in the lower half,
 * and a bottom edge line. Every mark comes from forEachMark, which turns the column range into the
 * multiples of a frame step that fall inside it. Each painter picks its step from the current zoom
 * so labels keep at least kLabelSpacing pixels apart. Marks are placed through the mapping's xOf
 * and offset by the box's left edge.
 */
#include <array>
#include <cmath>

#include "dsp/audio_source.h"
#include "ui/theme_p.h"
#include "ui/timeline_ruler_p.h"

namespace ostinel::ui {
namespace {

constexpr double kLabelSpacing = 56.0;  // pixels between two labels at least
constexpr double kMinTickSpacing = 6.0;
// Candidate label steps in tenths of a second, in ascending order; paintTimes takes the first one
// wide enough on screen and falls back to the last.
constexpr std::array<std::int64_t, 16> kTimeSteps{1,   2,   5,    10,   20,   50,   100,   150,
                                                  300, 600, 1200, 3000, 6000, 9000, 18000, 36000};  // tenths

// The marks `first`, `first + step`, ... whose x lies within `fromX - reach` .. `toX`.
template <typename Each>
void forEachMark(const TimelineMapping& map, double step, int fromX, int toX, double reach, Each each) {
  // The range is widened to the left by `reach`, because labels are drawn to the right of their
  // mark, so a mark left of `fromX` can still have text inside the range.
  const auto first = static_cast<double>(map.firstFrame());
  const double from = first + (fromX - reach) * map.framesPerPixel();
  // Using `toX + 1` also takes in a mark that falls on the right edge of the last column.
  const double to = first + (toX + 1) * map.framesPerPixel();
  // The range starts at the step at or just before `from`, clamped at zero so no negative marks
  // are made; for example, with a step of 100 frames and `from` at 250, k starts at 2 (frame 200).
  for (auto k = static_cast<std::int64_t>(std::max(0.0, std::floor(from / step)));
       static_cast<double>(k) * step <= to; ++k) {
    // The mark's frame is rounded to a whole frame before mapping; x is relative to the mapping,
    // so callers add their rectangle's left edge.
    each(k, map.xOf(std::llround(static_cast<double>(k) * step)));
  }
}

void paintBars(QPainter& p, const QRect& half, int fromX, int toX, const TimelineMapping& map,
               const RulerGrid& grid) {
  // A beat's length in frames is 60 seconds times the mix rate divided by the tempo; the tempo is
  // raised to at least 1 to avoid a division by zero.
  const double beat = 60.0 * dsp::kMixRate / std::max(grid.bpm, 1);
  const double bar = beat * std::max(grid.beatsPerBar, 1);
  const double pxPerBeat = beat / map.framesPerPixel();
  // Beat ticks are drawn only while beats are at least kMinTickSpacing pixels apart.
  if (pxPerBeat >= kMinTickSpacing) {
    p.setPen(theme::kFaint);
    forEachMark(map, beat, fromX, toX, 0, [&](std::int64_t, double x) {
      p.drawLine(QPointF(half.left() + x, half.bottom() - 3), QPointF(half.left() + x, half.bottom()));
    });
  }
  std::int64_t bars = 1;  // bars per label
  while (static_cast<double>(bars) * bar / map.framesPerPixel() < kLabelSpacing) bars *= 2;
  // When a single beat is already wide enough, every beat gets a label and k counts beats instead
  // of labelled bars.
  const bool beatLabels = pxPerBeat >= kLabelSpacing;
  const double step = beatLabels ? beat : static_cast<double>(bars) * bar;
  forEachMark(map, step, fromX, toX, kLabelSpacing, [&](std::int64_t k, double x) {
    // With beat labels and 4 beats per bar, k = 6 gives bar index 1 and beat index 2, shown as
    // "2.3"; otherwise k counts steps of `bars` bars.
    const std::int64_t barIndex = beatLabels ? k / grid.beatsPerBar : k * bars;
    const std::int64_t beatIndex = beatLabels ? k % grid.beatsPerBar : 0;
    const bool onBar = beatIndex == 0;
    p.setPen(onBar ? theme::kDimText : theme::kFaint);
    p.drawLine(QPointF(half.left() + x, half.top() + 2), QPointF(half.left() + x, half.bottom()));
    p.setPen(onBar ? theme::kText : theme::kDimText);
    // Labels are 1-based; a mark on a bar shows only the bar number.
    const QString label =
        onBar ? QString::number(barIndex + 1) : QStringLiteral("%1.%2").arg(barIndex + 1).arg(beatIndex + 1);
    p.drawText(QPointF(half.left() + x + 3, half.bottom() - 4), label);
  });
}

void paintTimes(QPainter& p, const QRect& half, int fromX, int toX, const TimelineMapping& map) {
  const double framesPerTenth = dsp::kMixRate / 10.0;
  // The largest step is used when even it would put labels too close together.
  std::int64_t tenths = kTimeSteps.back();
  for (const std::int64_t step : kTimeSteps) {
    if (static_cast<double>(step) * framesPerTenth / map.framesPerPixel() >= kLabelSpacing) {
      tenths = step;
      break;
    }
  }
  forEachMark(map, static_cast<double>(tenths) * framesPerTenth, fromX, toX, kLabelSpacing,
              [&](std::int64_t k, double x) {
                p.setPen(theme::kFaint);
                p.drawLine(QPointF(half.left() + x, half.top()), QPointF(half.left() + x, half.top() + 4));
                p.setPen(theme::kDimText);
                p.drawText(QPointF(half.left() + x + 3, half.bottom() - 3),
                           rulerTime(k * tenths, tenths < 10));
              });
}

void paintLoop(QPainter& p, const QRect& box, int fromX, int toX, const TimelineMapping& map,
               const RulerLoop& loop) {
  // Both loop edges are in painter coordinates; the band is skipped when it lies wholly outside
  // the columns.
  const double in = box.left() + map.xOf(loop.in);
  const double out = box.left() + map.xOf(loop.out);
  if (out < fromX || in > toX + 1) return;
  const QColor edge = loop.on ? theme::kGreenAccent : theme::kIconGrey;
  // The band is more opaque while the loop is on (alpha 56 against 32); each end gets a 1-pixel
  // edge, and the right edge is drawn inside `out`.
  p.fillRect(QRectF(in, box.top(), out - in, box.height()), theme::withAlpha(edge, loop.on ? 56 : 32));
  p.fillRect(QRectF(in, box.top(), 1.0, box.height()), edge);
  p.fillRect(QRectF(out - 1.0, box.top(), 1.0, box.height()), edge);
}

}  // namespace

// Seconds are truncated from tenths; for example, 754 tenths become 75 seconds, shown as "1:15",
// or "1:15.4" with tenths.
QString rulerTime(std::int64_t tenths, bool showTenths) {
  const std::int64_t seconds = tenths / 10;
  QString text = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (showTenths) text += QStringLiteral(".%1").arg(tenths % 10);
  return text;
}

void paintRuler(QPainter& p, const QRect& box, int fromX, int toX, const TimelineMapping& map,
                const RulerGrid& grid, const std::optional<RulerLoop>& loop) {
  // Only the requested columns are repainted.
  p.fillRect(QRect(fromX + box.left(), box.top(), toX - fromX + 1, box.height()), theme::kPanelTop);
  if (loop) {
    // The clip is saved and restored so it limits only the loop band, not the marks drawn after
    // it.
    p.save();
    p.setClipRect(QRect(fromX + box.left(), box.top(), toX - fromX + 1, box.height()));
    paintLoop(p, box, fromX, toX, map, *loop);
    p.restore();
  }
  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  // The upper half ends at the middle row; the lower half runs from the middle row down to the
  // box's bottom row inclusive.
  const int middle = box.top() + box.height() / 2;
  paintBars(p, QRect(box.left(), box.top(), box.width(), middle - box.top()), fromX, toX, map, grid);
  paintTimes(p, QRect(box.left(), middle, box.width(), box.bottom() - middle + 1), fromX, toX, map);
  // A 1-pixel edge line is drawn on the box's bottom row, over anything the halves painted there.
  p.fillRect(QRect(fromX + box.left(), box.bottom(), toX - fromX + 1, 1), theme::kEdge);
}

}  // namespace ostinel::ui

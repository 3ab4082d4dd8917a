/*
 * Draws what the calibration recorded. CalibratorView stacks a heading, a fixed 400 by 150
 * TraceBox and, when the peak index is -1, a red warning. TraceBox fills black, lets a
 * WaveformPainter draw the trace and the peak, then strokes a one-pixel blue border over it.
 * WaveformPainter keeps only a reference to the levels, so the vector must outlive it; here it
 * refers to CalibratorView::samples_, which lives as long as the box.
 */
#include "ui/calibrator_view_p.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/dialog_kit_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

// The smallest level used as the scale divisor, so near silence is not blown up to full height.
constexpr double kFloor = 0.01;
// The share of the half-height the loudest level reaches.
constexpr double kReach = 0.9;

// The black box with its blue edge, the trace painted over its whole area.
class TraceBox : public QWidget {
 public:
  TraceBox(const std::vector<double>& samples, int peakIndex, QWidget* parent)
      : QWidget(parent), painter_(samples, peakIndex) {
    setFixedSize(CalibratorView::kBoxWidth, CalibratorView::kBoxHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    painter_.paint(p, QSizeF(size()));
    p.setPen(QPen(theme::kBlueAccent, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }

 private:
  WaveformPainter painter_;
};

}  // namespace

void WaveformPainter::paint(QPainter& painter, const QSizeF& size) const {
  if (samples_.empty()) return;
  const double w = size.width();
  const double h = size.height();
  const auto n = static_cast<double>(samples_.size());
  double m = kFloor;
  for (const double level : samples_) m = std::max(m, std::abs(level));
  // With h = 150 and m = 0.5, level 0.5 gives 75 - 67.5 = 7.5; level 0 stays at 75; a quiet 0.002
  // under the 0.01 floor gives 61.5. A negative level falls below the centre line.
  const auto heightOf = [&](double level) { return h / 2 - level / m * h / 2 * kReach; };

  // Starts at the left edge on the centre line.
  QPainterPath trace(QPointF(0, h / 2));
  // Example: 48000 levels across 400 px give 120 per column, so column 3 covers 360..479. With
  // fewer levels than pixels some columns cover none and are drawn at the centre line.
  const double perColumn = n / w;
  for (int c = 0; c < w; ++c) {
    const auto from = static_cast<std::size_t>(std::trunc(c * perColumn));
    const auto to = std::min(samples_.size(), static_cast<std::size_t>(std::trunc((c + 1) * perColumn)));
    double f = 0;
    for (std::size_t i = from; i < to; ++i) f = std::max(f, std::abs(samples_[i]));
    trace.lineTo(c, heightOf(f));
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(theme::kBlueAccent, 1.0));
  painter.drawPath(trace);
  // An index past the trace (never produced by the analysis) marks nothing rather than read
  // beyond the levels.
  if (peakIndex_ > 0 && static_cast<std::size_t>(peakIndex_) < samples_.size()) {
    // Placed in proportion: index 24000 of 48000 on a 400 px box lands at x = 200.
    const double x = peakIndex_ / n * w;
    painter.setPen(QPen(theme::kRed, 2.0));
    painter.drawLine(QPointF(x, 0), QPointF(x, h));
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::kRed);
    // The dot uses the level at the peak itself rather than the column's loudest level.
    painter.drawEllipse(QPointF(x, heightOf(samples_[static_cast<std::size_t>(peakIndex_)])), 4, 4);
  }
  painter.restore();
}

CalibratorView::CalibratorView(std::vector<double> samples, int peakIndex, QWidget* parent)
    : QWidget(parent), samples_(std::move(samples)), peakIndex_(peakIndex) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(titleLabel(QStringLiteral("Calibration Signal Visualization"), 16));
  box_ = new TraceBox(samples_, peakIndex_, this);
  column->addWidget(box_);
  // Only -1 adds the warning.
  if (peakIndex_ == -1) {
    auto* warning = titleLabel(QString(QChar(0x26A0)) + QChar(0xFE0F) + QStringLiteral(" No signal detected"),
                               14, theme::kRed);
    warning->setParent(this);
    column->addWidget(warning);
  }
}

}  // namespace ostinel::ui

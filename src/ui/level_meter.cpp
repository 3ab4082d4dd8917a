#include "ui/level_meter_p.h"

#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "ui/strip_frame_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

constexpr int kColumnWidth = 8;
constexpr int kGlowRoom = 5;

// The classic ease-out: cubic Bézier (0.25, 0.1) (0.25, 1.0).
QEasingCurve easeOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
  return curve;
}

}  // namespace

LevelMeter::LevelMeter(bool glows, QWidget* parent)
    : QWidget(parent), glows_(glows), animation_(new QVariantAnimation(this)) {
  setFixedWidth(kColumnWidth + 2 * kGlowRoom);
  setMinimumHeight(40);
  // The meter paints its own backdrop, so a frame of its glide repaints the meter alone and
  // not the strip behind it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  animation_->setDuration(kAnimationMs);
  animation_->setEasingCurve(easeOut());
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { moveTo(v.toDouble()); });
}

void LevelMeter::setLevel(double level) {
  if (level == level_) return;
  level_ = level;
  animation_->stop();
  animation_->setStartValue(displayed_);
  animation_->setEndValue(level);
  animation_->start();
}

double LevelMeter::barFraction(double d) {
  return std::clamp(std::clamp(d, 0.0, kFullScale) / kFullScale, 0.0, 1.0);
}

QColor LevelMeter::barColour(double d) {
  if (d > 1.0) return theme::kDeepOrange;
  if (d > 0.7) return theme::kAmber;
  return theme::kGreen;
}

qreal LevelMeter::barTop(double d) const {
  const QRectF col = column();
  return col.bottom() - 1 - (col.height() - 2) * barFraction(d);
}

void LevelMeter::moveTo(double d) {
  const double before = displayed_;
  displayed_ = d;
  if (barColour(before) != barColour(d) || glowsAt(before) != glowsAt(d)) {
    update();
    return;
  }
  // Only the band between the old and the new top of the bar changes (with the glow's reach).
  const qreal a = barTop(before);
  const qreal b = barTop(d);
  if (std::abs(a - b) < 0.01) return;
  const int top = static_cast<int>(std::floor(std::min(a, b))) - kGlowRoom - 2;
  const int bottom = static_cast<int>(std::ceil(std::max(a, b))) + kGlowRoom + 2;
  update(QRect(0, top, width(), bottom - top));
}

QColor LevelMeter::backdrop() const {
  // The strip's shading where the meter stands: the body shifts by a shade or two from top to
  // bottom, too little to see, so one colour stands in for it.
  if (const QWidget* strip = parentWidget()) {
    const QLinearGradient body = stripBodyGradient(0, strip->height());
    const double at = (y() + height() / 2.0) / std::max(1, strip->height());
    const auto stops = body.stops();
    for (std::size_t k = 1; k < static_cast<std::size_t>(stops.size()); ++k) {
      if (at <= stops[k].first) {
        const double t = (at - stops[k - 1].first) / (stops[k].first - stops[k - 1].first);
        const QColor a = stops[k - 1].second;
        const QColor b = stops[k].second;
        return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                                static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                                static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
      }
    }
  }
  return theme::kPanel;
}

QRectF LevelMeter::column() const {
  return QRectF(kGlowRoom, kGlowRoom / 2.0, kColumnWidth, height() - kGlowRoom);
}

void LevelMeter::paintEvent(QPaintEvent*) {
  // Only opaque, pixel-aligned rectangles: the raster engine fills those directly, while
  // gradients, blending or tall antialiased shapes in a narrow column cost far more per frame.
  QPainter p(this);
  const QRect col = column().toAlignedRect();
  p.fillRect(rect(), backdrop());
  p.fillRect(col, theme::kBezel);
  const QColor rim(0x26, 0x26, 0x28);  // white at 7 % over the bezel
  p.fillRect(QRect(col.left(), col.top(), col.width(), 1), rim);
  p.fillRect(QRect(col.left(), col.bottom(), col.width(), 1), rim);
  p.fillRect(QRect(col.left(), col.top(), 1, col.height()), rim);
  p.fillRect(QRect(col.right(), col.top(), 1, col.height()), rim);
  // Scale marks at unity (1.0) and at the amber threshold, so the column reads like a scale.
  for (const double mark : {1.0, 0.7}) {
    const int y = static_cast<int>(std::lround(col.bottom() - col.height() * mark / kFullScale));
    p.fillRect(QRect(col.left() - 3, y, 2, 1), theme::kHandle);
  }

  const double fraction = barFraction(displayed_);
  if (fraction <= 0.0) return;
  const QColor colour = barColour(displayed_);
  const QRectF area = column();
  const int top = static_cast<int>(std::lround(barTop(displayed_)));
  const QRect bar(static_cast<int>(area.left()) + 1, top, static_cast<int>(area.width()) - 2,
                  static_cast<int>(std::lround(area.bottom() - 1)) - top);
  if (glowsAt(displayed_)) {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath barPath;
    barPath.addRect(QRectF(bar));
    theme::paintGlow(p, barPath, colour, kGlowRoom);
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  p.fillRect(bar, colour);
  // A highlight down the left edge gives the bar some depth.
  p.fillRect(QRect(bar.left(), bar.top(), 1, bar.height()), colour.lighter(135));
}

}  // namespace ostinel::ui

#include "ui/level_meter_p.h"

#include <QEasingCurve>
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
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { moveTo(v.toDouble()); });
}

void LevelMeter::setLevel(double level) {
  if (level == level_) return;
  level_ = level;
  animation_->stop();
  animation_->setStartValue(displayed_);
  animation_->setEndValue(level);
  animation_->start();
}

double LevelMeter::barFraction(double d) { return std::clamp(std::clamp(d, 0.0, kFullScale) / kFullScale, 0.0, 1.0); }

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

QRectF LevelMeter::column() const {
  return QRectF(kGlowRoom, kGlowRoom / 2.0, kColumnWidth, height() - kGlowRoom);
}

QPixmap LevelMeter::renderBackdrop(qreal dpr) const {
  QPixmap pixmap(size() * dpr);
  pixmap.setDevicePixelRatio(dpr);
  QPainter p(&pixmap);
  if (const QWidget* strip = parentWidget()) {
    p.fillRect(rect(), stripBodyGradient(-y(), strip->height() - y()));
  } else {
    p.fillRect(rect(), theme::kPanel);
  }
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF col = column();

  // The recessed slot.
  QPainterPath slot;
  slot.addRoundedRect(col, 2, 2);
  p.fillPath(slot, theme::kBezel);
  p.setPen(QPen(theme::withAlpha(Qt::white, 18), 1.0));
  p.drawPath(slot);

  // Scale marks at unity (1.0) and at the amber threshold, so the column reads like a scale.
  p.setPen(QPen(theme::withAlpha(Qt::white, 45), 1.0));
  for (const double mark : {1.0, 0.7}) {
    const qreal y = std::round(col.bottom() - col.height() * mark / kFullScale) + 0.5;
    p.drawLine(QPointF(col.left() - 3, y), QPointF(col.left() - 1, y));
  }
  return pixmap;
}

void LevelMeter::paintEvent(QPaintEvent*) {
  // Everything but the bar comes from a cached backdrop, and the bar is plain rectangles:
  // tall antialiased fills of a narrow column are what made each frame expensive.
  QPainter p(this);
  // The target's pixel ratio (not the widget's screen), so renders at 2x stay sharp too.
  const qreal dpr = p.device()->devicePixelRatioF();
  if (backdrop_.isNull() || backdrop_.devicePixelRatio() != dpr || backdrop_.size() != size() * dpr ||
      backdropY_ != y()) {
    backdrop_ = renderBackdrop(dpr);
    backdropY_ = y();
  }
  p.drawPixmap(0, 0, backdrop_);

  const double fraction = barFraction(displayed_);
  if (fraction <= 0.0) return;
  const QColor colour = barColour(displayed_);
  const QRectF col = column();
  // Whole pixels and opaque colours keep both fills on the raster engine's plain fill path.
  const int top = static_cast<int>(std::lround(barTop(displayed_)));
  const QRect bar(static_cast<int>(col.left()) + 1, top, static_cast<int>(col.width()) - 2,
                  static_cast<int>(std::lround(col.bottom() - 1)) - top);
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

#include "ui/level_meter_p.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>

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
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  animation_->setDuration(kAnimationMs);
  animation_->setEasingCurve(easeOut());
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    displayed_ = v.toDouble();
    update();
  });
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

QRectF LevelMeter::column() const {
  return QRectF(kGlowRoom, kGlowRoom / 2.0, kColumnWidth, height() - kGlowRoom);
}

void LevelMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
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

  const double fraction = barFraction(displayed_);
  if (fraction <= 0.0) return;
  const QColor colour = barColour(displayed_);
  const QRectF bar(col.left() + 1, col.bottom() - 1 - (col.height() - 2) * fraction, col.width() - 2,
                   (col.height() - 2) * fraction);
  QPainterPath barPath;
  barPath.addRoundedRect(bar, 1.5, 1.5);
  if (glowsAt(displayed_)) theme::paintGlow(p, barPath, colour, kGlowRoom);
  p.fillPath(barPath, colour);
  // A highlight down the left edge gives the bar some depth.
  p.fillRect(QRectF(bar.left(), bar.top(), 1.5, bar.height()), theme::withAlpha(Qt::white, 70));
}

}  // namespace ostinel::ui

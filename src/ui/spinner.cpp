/*
 * An amber arc of 100 degrees turning over a faint full ring. Every 16 ms the timer adds 12
 * degrees, one turn in 30 ticks (about 480 ms), and repaints.
 */
#include "ui/spinner_p.h"

#include <QPainter>

#include "ui/theme_p.h"

namespace ostinel::ui {

Spinner::Spinner(int size, qreal thickness, QWidget* parent) : QWidget(parent), thickness_(thickness) {
  setFixedSize(size, size);
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 12) % 360;
    update();
  });
  timer_.start(16);
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by half the pen plus 3 pixels, so the stroke is not clipped at the edges. The angle is
  // negated because Qt counts angles counter-clockwise; the arc therefore turns clockwise.
  const qreal inset = thickness_ / 2 + 3;
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  p.setPen(QPen(theme::withAlpha(theme::kAmber, 40), thickness_));
  p.drawEllipse(box);
  p.setPen(QPen(theme::kAmber, thickness_, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(box, -angle_ * 16, 100 * 16);
}

}  // namespace ostinel::ui

/*
 * Paints the shared body of a mixer strip: a rounded panel shaded top to bottom, outlined and
 * topped by a faint highlight line. faderRow centres a fader and its meter between two stretches.
 */
#include "ui/strip_frame_p.h"

#include <QPainterPath>

#include "ui/theme_p.h"

namespace ostinel::ui {

QLinearGradient stripBodyGradient(qreal top, qreal bottom) {
  QLinearGradient body(QPointF(0, top), QPointF(0, bottom));
  body.setColorAt(0.0, theme::kPanelTop);
  // The light top colour fades into the panel colour within the top 12 percent, then darkens to
  // the trough colour at the bottom.
  body.setColorAt(0.12, theme::kPanel);
  body.setColorAt(1.0, theme::kTrough);
  return body;
}

void paintStripFrame(QPainter& p, const QRect& area, const QColor& edge, const QColor& frame) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Half-pixel inset so a 1-pixel outline falls on pixel centres and stays crisp.
  const QRectF box = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
  const QLinearGradient body = stripBodyGradient(box.top(), box.bottom());
  QPainterPath shape;
  shape.addRoundedRect(box, 6, 6);
  p.fillPath(shape, body);
  // A valid frame colour wins, with a 1.5-pixel pen; otherwise the edge colour is drawn at 1
  // pixel.
  p.setPen(QPen(frame.isValid() ? frame : edge, frame.isValid() ? 1.5 : 1.0));
  p.drawPath(shape);
  // A hairline highlight along the top edge, as light catching a metal panel.
  p.setPen(QPen(theme::withAlpha(Qt::white, 22), 1.0));
  p.drawLine(QPointF(box.left() + 6, box.top() + 1), QPointF(box.right() - 6, box.top() + 1));
  p.restore();
}

QHBoxLayout* faderRow(QWidget* fader, QWidget* meter) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(2);
  row->addStretch();
  row->addWidget(fader);
  row->addWidget(meter);
  row->addStretch();
  return row;
}

}  // namespace ostinel::ui

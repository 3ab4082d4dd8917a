#include "ui/glow_label_p.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <numbers>

#include "ui/theme_p.h"

namespace ostinel::ui {

GlowLabel::GlowLabel(int pixelSize, QWidget* parent) : QWidget(parent) {
  QFont f = font();
  f.setPixelSize(pixelSize);
  f.setBold(true);
  setFont(f);
  setFixedHeight(pixelSize * 3 / 2);
  setAttribute(Qt::WA_TransparentForMouseEvents);  // drags on it belong to the page below
}

void GlowLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

void GlowLabel::setColour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  update();
}

void GlowLabel::setGlow(std::optional<QColor> glow) {
  if (glow == glow_) return;
  glow_ = glow;
  update();
}

void GlowLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFontMetricsF metrics(font());
  const QPointF origin((width() - metrics.horizontalAdvance(text_)) / 2.0,
                       (height() + metrics.capHeight()) / 2.0);
  // The glow: the letters again, faint, on two rings around their place. Drawn from the
  // glyph cache, it costs a fraction of stroking the outlines with wide pens.
  if (glow_) {
    p.setPen(theme::withAlpha(*glow_, 34));
    const qreal reach = font().pixelSize() * 0.08;
    for (const qreal r : {reach, reach * 0.5}) {
      for (int k = 0; k < 8; ++k) {
        const qreal a = k * std::numbers::pi / 4.0;
        p.drawText(origin + QPointF(r * std::cos(a), r * std::sin(a)), text_);
      }
    }
  }
  p.setPen(colour_);
  p.drawText(origin, text_);
}

}  // namespace ostinel::ui

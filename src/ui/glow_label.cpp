#include "ui/glow_label_p.h"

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
  laidOut_.setTextFormat(Qt::PlainText);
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
  // Laid out once per text, drawn many times: the glow is the letters again, faint, on two
  // rings around their place, from the glyph cache (a fraction of stroking the outlines).
  if (laidOut_.text() != text_) {
    laidOut_.setText(text_);
    laidOut_.prepare(QTransform(), font());
  }
  const QSizeF size = laidOut_.size();
  const QPointF origin((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
  p.setFont(font());
  if (glow_) {
    p.setPen(theme::withAlpha(*glow_, 34));
    const qreal reach = font().pixelSize() * 0.08;
    for (const qreal r : {reach, reach * 0.5}) {
      for (int k = 0; k < 8; ++k) {
        const qreal a = k * std::numbers::pi / 4.0;
        p.drawStaticText(origin + QPointF(r * std::cos(a), r * std::sin(a)), laidOut_);
      }
    }
  }
  p.setPen(colour_);
  p.drawStaticText(origin, laidOut_);
}

}  // namespace ostinel::ui

#include "ui/glow_label_p.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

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
  QPainterPath letters;
  letters.addText(origin, font(), text_);
  if (glow_) theme::paintGlow(p, letters, *glow_, font().pixelSize() * 0.18);
  p.fillPath(letters, colour_);
}

}  // namespace ostinel::ui

#include "ui/glow_label_p.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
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
  // Letters this large are filled as outlines rather than taken from the glyph cache, and the
  // glow draws them seventeen times: each look (text, colours, size) is drawn once into a
  // shared cache, and a repaint copies it.
  const qreal ratio = devicePixelRatioF();
  const QString key = QStringLiteral("ostinel-glow-label/%1/%2/%3/%4/%5x%6@%7")
                          .arg(text_, colour_.name(QColor::HexArgb),
                               glow_ ? glow_->name(QColor::HexArgb) : QString(), font().key())
                          .arg(width())
                          .arg(height())
                          .arg(ratio);
  QPixmap image;
  if (!QPixmapCache::find(key, &image)) {
    image = render(ratio);
    QPixmapCache::insert(key, image);
  }
  QPainter(this).drawPixmap(0, 0, image);
}

QPixmap GlowLabel::render(qreal pixelRatio) const {
  const auto blank = [&] {
    QPixmap image(size() * pixelRatio);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    return image;
  };
  const QFontMetricsF metrics(font());
  const QPointF origin((width() - metrics.horizontalAdvance(text_)) / 2.0,
                       (height() + metrics.capHeight()) / 2.0);
  const auto drawLetters = [&](QPainter& p, const QColor& colour) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    p.setPen(colour);
    p.drawText(origin, text_);
  };
  QPixmap image = blank();
  QPainter p(&image);
  // The glow: the letters again, faint, on two rings around their place; filled once and
  // copied sixteen times.
  if (glow_) {
    QPixmap halo = blank();
    {
      QPainter h(&halo);
      drawLetters(h, *glow_);
    }
    p.setOpacity(34 / 255.0);
    const qreal reach = font().pixelSize() * 0.08;
    for (const qreal r : {reach, reach * 0.5}) {
      for (int k = 0; k < 8; ++k) {
        const qreal a = k * std::numbers::pi / 4.0;
        p.drawPixmap(QPointF(r * std::cos(a), r * std::sin(a)), halo);
      }
    }
    p.setOpacity(1.0);
  }
  drawLetters(p, colour_);
  return image;
}

}  // namespace ostinel::ui

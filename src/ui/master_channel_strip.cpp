/*
 * Shows the master volume as a fader beside a glowing meter, under a header painted with a title
 * and a loudspeaker, and above a footer giving the volume as a truncated percentage. Fader
 * movements are forwarded as volumeChanged and gestureEnded and also rewrite the footer. setVolume
 * and setLevel push mixer state back into the fader, footer and meter.
 */
#include "ui/master_channel_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "ui/fader_p.h"
#include "ui/level_meter_p.h"
#include "ui/strip_frame_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

constexpr int kHeaderHeight = 52;

// A loudspeaker: the cone and two sound arcs.
void paintSpeaker(QPainter& p, const QPointF& centre, const QColor& colour) {
  // save and restore keep the translation and the pen from leaking into the rest of the header
  // painting.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(centre);
  QPainterPath cone;
  cone.moveTo(-7, -2.5);
  cone.lineTo(-3.5, -2.5);
  cone.lineTo(1, -6.5);
  cone.lineTo(1, 6.5);
  cone.lineTo(-3.5, 2.5);
  cone.lineTo(-7, 2.5);
  cone.closeSubpath();
  p.fillPath(cone, colour);
  p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Both arcs span −50° to 50° around 3 o'clock, so they open to the right of the cone.
  p.drawArc(QRectF(-2, -4, 8, 8), -50 * 16, 100 * 16);
  p.drawArc(QRectF(-4, -7.5, 14, 15), -50 * 16, 100 * 16);
  p.restore();
}

}  // namespace

MasterChannelStrip::MasterChannelStrip(QWidget* parent)
    : QWidget(parent), fader_(new Fader(theme::kOrange)), meter_(new MasterMeter), footer_(new QLabel) {
  setFixedWidth(kWidth);
  setFocusPolicy(Qt::NoFocus);

  auto* column = new QVBoxLayout(this);
  // The top margin leaves the header's 52 pixels plus 8 more free for paintEvent to draw into.
  column->setContentsMargins(6, kHeaderHeight + 8, 6, 8);
  column->setSpacing(6);
  column->addLayout(faderRow(fader_, meter_), 1);

  QFont f = footer_->font();
  f.setPixelSize(12);
  f.setBold(true);
  footer_->setFont(f);
  footer_->setAlignment(Qt::AlignCenter);
  footer_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::css(theme::kDimText)));
  footer_->setFixedHeight(22);
  column->addWidget(footer_);
  // Starts at full volume, with the footer reading 100%.
  footer_->setText(percentText(1.0));
  fader_->setValue(1.0);

  connect(fader_, &Fader::changed, this, &MasterChannelStrip::volumeChanged);
  connect(fader_, &Fader::released, this, &MasterChannelStrip::gestureEnded);
  connect(fader_, &Fader::changed, this, [this](double v) { footer_->setText(percentText(v)); });
}

// Examples: 1.0 gives 100% and 0.555 gives 55%; std::trunc cuts toward zero.
QString MasterChannelStrip::percentText(double volume) {
  // Cut, not rounded: 0.999 shows 99%.
  return QString::number(static_cast<long long>(std::trunc(volume * 100.0))) + QLatin1Char('%');
}

QString MasterChannelStrip::footerText() const {
  return footer_->text();
}

void MasterChannelStrip::setVolume(double volume) {
  fader_->setValue(volume);
  const QString text = percentText(volume);
  // The fader is always set, but the footer's setText is skipped when the text would not change.
  if (footer_->text() != text) footer_->setText(text);
}

void MasterChannelStrip::setLevel(double level) {
  meter_->setLevel(level);
}

void MasterChannelStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintStripFrame(p, rect(), theme::kEdge, theme::withAlpha(theme::kDeepOrange, 160));

  // Header tinted deep orange, with the title and a loudspeaker.
  QPainterPath header;
  const QRectF head(1.5, 1.5, width() - 3.0, kHeaderHeight);
  header.addRoundedRect(head, 5, 5);
  p.fillPath(header, theme::withAlpha(theme::kDeepOrange, 38));
  QFont f = font();
  f.setPixelSize(12);
  f.setBold(true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  p.setFont(f);
  p.setPen(theme::kOrangeAccent);
  // The title sits in the band from y 8 to 24, the speaker is centred at y 36, and a thin orange
  // rule runs just below the header.
  p.drawText(QRectF(0, 8, width(), 16), Qt::AlignCenter, QStringLiteral("MASTER"));
  paintSpeaker(p, QPointF(width() / 2.0, 36), theme::kOrange);
  p.fillRect(QRectF(10, kHeaderHeight + 2, width() - 20, 1.5), theme::withAlpha(theme::kOrange, 150));
}

}  // namespace ostinel::ui

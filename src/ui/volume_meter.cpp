/*
 * Shows a bar 30 pixels high with a "LEVEL" label and the level in dB. setLevel stores a changed
 * level and schedules a repaint. paintEvent takes the bar's width, colour and text from static
 * helpers that tests can call without a widget.
 */
#include "ui/volume_meter_p.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/theme_p.h"

namespace ostinel::ui {

VolumeMeter::VolumeMeter(QWidget* parent) : QWidget(parent) {
  setFixedHeight(30);
}

void VolumeMeter::setLevel(double db) {
  if (db == level_) return;
  level_ = db;
  update();
}

double VolumeMeter::fillFraction(double db) {
  // The scale is linear from -60 dB to 0 dB: -30 dB gives 0.5 and -6 dB gives 0.9. The starting
  // -160 dB gives about -1.67, which is clamped to 0, and NaN gives 0.
  const double f = (db + 60.0) / 60.0;
  return std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
}

QColor VolumeMeter::fillColour(double db) {
  return fillFraction(db) > 0.9 ? theme::kRed : theme::kGreen;
}

QString VolumeMeter::levelText(double db) {
  return QString::number(db, 'f', 1) + QStringLiteral(" dB");
}

void VolumeMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QFont f = font();
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  const QRect text(0, 0, width(), 18);
  p.setPen(theme::kDimText);
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LEVEL"));
  p.setPen(theme::kText);
  p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, levelText(level_));
  const QRectF bar(0, 22, width(), 4);
  p.fillRect(bar, theme::kBezel);
  p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * fillFraction(level_), bar.height()),
             fillColour(level_));
}

}  // namespace ostinel::ui

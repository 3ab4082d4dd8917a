/*
 * Turns fader gain and pan values into the short readout strings.
 */
#include <cmath>

#include "ui/readout_text_p.h"

namespace ostinel::ui {

QString gainText(double gain) {
  // Written as a negated comparison so that NaN falls into the silence case along with zero and
  // negatives.
  if (!(gain > 0.0)) return QStringLiteral("-inf dB");
  double db = 20.0 * std::log10(gain);
  // A gain a hair below 1.0 would read "-0.0 dB".
  if (std::abs(db) < 0.05) db = 0.0;
  return QString::number(db, 'f', 1) + QStringLiteral(" dB");
}

QString panText(double pan) {
  // Rounded magnitude: 0.004 gives 0 and reads "C", -0.345 gives "L 35%".
  const long percent = std::lround(std::abs(pan) * 100.0);
  if (percent == 0) return QStringLiteral("C");
  return QStringLiteral("%1 %2%").arg(pan < 0 ? QLatin1Char('L') : QLatin1Char('R')).arg(percent);
}

}  // namespace ostinel::ui

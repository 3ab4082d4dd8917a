/*
 * Formats the texts of the time display: song position, bar and beat, recording time left with its
 * colour, and free disk space.
 */
#include "ui/available_time_p.h"

#include <algorithm>
#include <cmath>

#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

QString twoDigits(long long n) {
  return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString songTimeText(std::int64_t frames, int sampleRate) {
  // Integer division cuts: at 44100 Hz, 100 frames is 100000 / 44100 = 2 ms, read 0:00.002. A
  // sample rate of 0 or less reads 0:00.000.
  const long long ms = sampleRate > 0 ? std::max<std::int64_t>(0, frames) * 1000 / sampleRate : 0;
  return QString::number(ms / 60000) + QLatin1Char(':') + twoDigits(ms / 1000 % 60) + QLatin1Char('.') +
         QStringLiteral("%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString barBeatText(long long bar, int beat) {
  return QString::number(bar) + QLatin1Char('.') + QString::number(beat);
}

AvailableTime availableTime(double minutes) {
  if (minutes < 0) return {QStringLiteral("Unknown"), theme::withAlpha(Qt::white, 138)};
  // For 1500.5 minutes: whole is 1500, d = 1, h = 60 / 60 = 1 and m = 0, giving "1 den : 01 hod :
  // 00 min".
  const auto whole = static_cast<long long>(std::floor(minutes));
  const long long m = whole % 60;
  const long long h = (whole % 1440) / 60;
  const long long d = whole / 1440;
  // Below half a minute the text is DISK FULL - STOP; from 0.5 to 2 minutes it counts whole
  // minutes, so 1.7 shows 1.
  if (minutes <= 2.0) {
    if (minutes < 0.5) return {QStringLiteral("DISK FULL - STOP"), theme::kRedAccent};
    return {QStringLiteral("Zbývají %1 minuty!").arg(m), theme::kRedAccent};
  }
  QString text;
  if (d > 0) {
    text = QString::number(d) + (d == 1 ? QStringLiteral(" den") : QStringLiteral(" dní")) +
           QStringLiteral(" : ");
  }
  // Hours appear only once there is a day or an hour, so 3.2 minutes reads just "03 min", in
  // amber.
  if (d > 0 || h > 0) text += twoDigits(h) + QStringLiteral(" hod : ");
  text += twoDigits(m) + QStringLiteral(" min");
  return {text, minutes > 5.0 ? theme::kGreenAccent : theme::kAmber};
}

QString diskSpaceText(std::int64_t freeBytes) {
  // 1048576 bytes make one MB, so 5242880 bytes read 5.0 MB.
  return QStringLiteral("Disk space: ") +
         QString::number(static_cast<double>(freeBytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

}  // namespace ostinel::ui

/*
 * Turns a wall-clock time into local calendar text at millisecond precision. Three further
 * microsecond digits follow only when they are not zero.
 */
#include "base/time_format.h"

#include <cstdio>
#include <ctime>

namespace ostinel {

std::string formatLocalTimestamp(WallClock::time_point time, char separator) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch());
  auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
  // Example: -0.25 s splits into 0 s and -250000 us; the borrow below turns it into -1 s and
  // 750000 us.
  auto micros = (sinceEpoch - seconds).count();
  if (micros < 0) {  // before 1970: borrow a second so the fraction stays positive
    micros += 1'000'000;
    seconds -= std::chrono::seconds(1);
  }
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  // localtime_r is the POSIX re-entrant form, so several threads can format at once.
  localtime_r(&t, &local);
  char buffer[48];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d%c%02d:%02d:%02d.%03d",
                        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, separator,
                        local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(micros / 1000));
  // Example: 123456 us prints ".123" then "456"; 123000 us stops at ".123".
  if (micros % 1000 != 0) {
    n += std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), "%03d",
                       static_cast<int>(micros % 1000));
  }
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace ostinel

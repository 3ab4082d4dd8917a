/*
 * Formats reals with std::to_chars in their shortest round-trip digits, and durations as
 * H:MM:SS.ffffff, for console lines.
 */
#include "base/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ostinel {

std::string formatReal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // The sign of zero is kept: -0.0 prints as "-0.0".
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

  char buffer[64];
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-6 && magnitude < 1e21) {
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, end);
    // Fixed to_chars without a precision gives the shortest digits, so 500 comes out "500" and
    // gets ".0"; 0.75 already has its point.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  // Scientific: the shortest mantissa, an exponent without leading zeros ("1e-7", "1.5e+21").
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, end);
  const auto e = text.find('e');
  std::string mantissa = text.substr(0, e);
  // to_chars writes e.g. "1e-07"; the sign character is kept and atoi drops the leading zero of
  // "07", giving "1e-7".
  const char sign = text[e + 1];
  const int exponent = std::atoi(text.c_str() + e + 2);
  return mantissa + "e" + sign + std::to_string(exponent);
}

std::string formatDuration(std::chrono::microseconds duration) {
  long long micros = duration.count();
  const bool negative = micros < 0;
  // Negating in unsigned arithmetic covers the most negative count without signed overflow.
  const unsigned long long total = negative ? 0ULL - static_cast<unsigned long long>(micros)
                                            : static_cast<unsigned long long>(micros);
  const unsigned long long fraction = total % 1'000'000;
  const unsigned long long seconds = total / 1'000'000;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%llu:%02llu:%02llu.%06llu", negative ? "-" : "",
                seconds / 3600, (seconds / 60) % 60, seconds % 60, fraction);
  return buffer;
}

}  // namespace ostinel

#pragma once

#include <chrono>
#include <string>

namespace ostinel {

using WallClock = std::chrono::system_clock;

// Local date and time as "YYYY-MM-DD" + separator + "HH:MM:SS.mmm", followed by three more
// digits of microseconds only when they are not zero. The console uses ' ' as the
// separator, the crash log 'T' (ISO 8601 without a zone).
std::string formatLocalTimestamp(WallClock::time_point time, char separator);

}  // namespace ostinel

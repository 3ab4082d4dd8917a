#pragma once

#include <chrono>
#include <string>

namespace ostinel {

// A real in the shortest form that reads back to the same value, always with a decimal
// point or an exponent: 0.0, 500.0, 0.75, 1e-7, 1e+21, NaN, Infinity. Fixed notation is
// used from 1e-6 up to (not including) 1e21, as the console lines have always shown them.
std::string formatReal(double value);

// A duration as H:MM:SS.ffffff (hours not padded, six fraction digits): 0:00:03.500000.
std::string formatDuration(std::chrono::microseconds duration);

}  // namespace ostinel

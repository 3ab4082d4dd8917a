#pragma once

#include <array>
#include <string_view>

namespace ostinel::dsp {

// One note of the equal-tempered scale with its frequency rounded to two decimals, as the
// tuner names and measures it.
struct Note {
  std::string_view name;  // "C-1" ... "B6", sharps only
  double frequency;       // Hz
};

inline constexpr std::size_t kNoteCount = 96;

// "C-1" (8.18 Hz) up to "B6" (1975.53 Hz), ascending.
const std::array<Note, kNoteCount>& noteTable();

}  // namespace ostinel::dsp

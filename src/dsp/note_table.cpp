#include "dsp/note_table.h"

#include <cmath>
#include <string>

namespace ostinel::dsp {
namespace {

constexpr const char* kPitchClasses[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

struct Table {
  std::array<std::string, kNoteCount> names;
  std::array<Note, kNoteCount> notes;

  Table() {
    for (std::size_t m = 0; m < kNoteCount; ++m) {
      names[m] = std::string(kPitchClasses[m % 12]) + std::to_string(static_cast<int>(m / 12) - 1);
      const double exact = 440.0 * std::pow(2.0, (static_cast<double>(m) - 69.0) / 12.0);
      notes[m] = Note{names[m], std::round(exact * 100.0) / 100.0};
    }
    // The tuner has always shown E5 at 659.25 Hz (659.255 Hz rounds the other way); kept so
    // that readings around E5 do not shift.
    notes[76].frequency = 659.25;
  }
};

}  // namespace

const std::array<Note, kNoteCount>& noteTable() {
  static const Table table;
  return table.notes;
}

}  // namespace ostinel::dsp

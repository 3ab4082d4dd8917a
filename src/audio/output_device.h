#pragma once

#include <QString>

namespace ostinel::audio {

// A playback device as the engine lists it.
struct OutputDevice {
  int id = 0;  // its place in the engine's list
  bool isDefault = false;
  QString name;
  bool operator==(const OutputDevice&) const = default;
};

}  // namespace ostinel::audio

#pragma once

#include <QString>

namespace ostinel::audio {

// A playback device as the engine lists it.
struct OutputDevice {
  static constexpr int kSystemDefault = -1;  // the id that means "whatever the system's default is"

  int id = 0;  // the engine's id, the same for the life of the process
  bool isDefault = false;
  QString name;
  QString systemId = {};  // the platform's name for it, the same in every run
  bool operator==(const OutputDevice&) const = default;
};

}  // namespace ostinel::audio

/*
 * Picks a device by three rules tried in order; the first rule any device matches decides, and
 * within a rule the earliest device in the list wins.
 */
#include "audio/playback.h"

#include <array>
#include <functional>

namespace ostinel::audio {

std::optional<OutputDevice> preferredOutputDevice(const std::vector<OutputDevice>& devices) {
  const auto containsAny = [](const QString& name, std::initializer_list<const char*> words) {
    for (const char* word : words) {
      if (name.contains(QLatin1String(word))) return true;
    }
    return false;
  };
  const std::array<std::function<bool(const QString&)>, 3> rules{
      [&](const QString& n) { return containsAny(n, {"built-in", "internal", "speaker", "headphones", "mac", "rep"}); },
      [&](const QString& n) { return containsAny(n, {"hdmi", "displayport"}); },
      [&](const QString& n) { return !containsAny(n, {"microphone", "input"}); },
  };
  for (const auto& rule : rules) {
    for (const OutputDevice& device : devices) {
      if (rule(device.name.toLower())) return device;
    }
  }
  // Reached only for an empty list or when every lowercased name holds "microphone" or "input", as
  // a lone "USB Microphone" does.
  return std::nullopt;
}

}  // namespace ostinel::audio

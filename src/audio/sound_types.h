#pragma once

#include <cstdint>
#include <memory>

namespace ostinel::audio {

// A sound decoded fully into the engine's memory. Immutable once loaded, shared by the
// tracks that hold it and the voices that play it.
class Sound;
using SoundRef = std::shared_ptr<const Sound>;

// Names one playing instance of a sound. Handles never repeat within a process, so a stale
// handle never becomes valid again.
using VoiceHandle = std::uint64_t;

}  // namespace ostinel::audio

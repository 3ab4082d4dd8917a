#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "audio/sound.h"

namespace ostinel::audio {

// Decodes a whole file (or a whole file's bytes) into a Sound at `targetRate`: WAV, FLAC,
// Ogg Vorbis, Opus and MP3. A source at another rate is resampled here, once. Sources with
// more than two channels keep their first two. Throws std::runtime_error saying why the
// input cannot be used; never reads outside `bytes`.
std::shared_ptr<const Sound> decodeFile(const std::string& path, int targetRate);
std::shared_ptr<const Sound> decodeMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                                          int targetRate);

}  // namespace ostinel::audio

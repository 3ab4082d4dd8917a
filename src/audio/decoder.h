#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "audio/sound.h"

namespace ostinel::audio {

// A whole file (or a whole file's bytes) as a Sound at `targetRate`, read through the one
// audio reader that the mixdown and the tempo detector use too (WAV, FLAC, Ogg Vorbis, Opus,
// MP3; other rates resampled once). A file of more than two channels gives its first alone.
// Throws dsp::AudioFileError (a std::runtime_error) saying why the input cannot be used;
// never reads outside `bytes`.
//
// A file is loaded once for as long as anyone holds its sound: the same file on several
// tracks shares one sound.
std::shared_ptr<const Sound> decodeFile(const std::string& path, int targetRate);
std::shared_ptr<const Sound> decodeMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                                          int targetRate);

}  // namespace ostinel::audio

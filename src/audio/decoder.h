#pragma once

#include <cstdint>
#include <functional>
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
// tracks shares one sound. A 16-bit WAV at the rate plays from the file itself, so loading
// it reads only its header and first second; another file is decoded once into a cache
// file in the decode cache folder (`progress` hears 0 ... 1 meanwhile) and plays from there.
std::shared_ptr<const Sound> decodeFile(const std::string& path, int targetRate,
                                        const std::function<void(double)>& progress = {});
std::shared_ptr<const Sound> decodeMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                                          int targetRate);

}  // namespace ostinel::audio

#pragma once

// The two kinds of audio source and the checks that choose between them.

#include <memory>
#include <optional>

#include "dsp/audio_source.h"
#include "dsp/byte_source.h"
#include "dsp/wav_reader_p.h"

namespace ostinel::dsp::detail {

// Checks the bytes and opens the source they hold (the one validation of every reader).
AudioSourceRef openSource(std::shared_ptr<const ByteSource> bytes, int mixRate);

// A 16-bit WAV at the mix rate whose header has passed the checks: read as it stands.
AudioSourceRef makePcmWavSource(std::shared_ptr<const ByteSource> bytes, const WavHeader& header);

// The whole file decoded and brought to `mixRate`; null when the decoder does not know the
// file. `wav`: a WAV file's header values, to report. Throws AudioFileError (not audio) for
// a file the decoder opens but that holds nothing to play.
AudioSourceRef decodeSource(const ByteSource& bytes, int mixRate, const std::optional<FileFormat>& wav);

}  // namespace ostinel::dsp::detail

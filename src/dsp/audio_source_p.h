#pragma once

// The two kinds of audio source and the checks that choose between them.

#include <memory>
#include <optional>

#include "dsp/audio_source.h"
#include "dsp/byte_source.h"
#include "dsp/wav_reader_p.h"

namespace ostinel::dsp::detail {

class SoundFile;

// Checks the bytes and opens the source they hold (the one validation of every reader).
// `streamLarge`: a file that would decode to tens of megabytes is decoded as it is read
// instead (for one pass from start to end, as the mixdown reads).
AudioSourceRef openSource(std::shared_ptr<const ByteSource> bytes, int mixRate, bool streamLarge = false);

// A 16-bit WAV at the mix rate whose header has passed the checks: read as it stands.
AudioSourceRef makePcmWavSource(std::shared_ptr<const ByteSource> bytes, const WavHeader& header);

// The whole file decoded and brought to `mixRate` (or, with `streamLarge` and a large file,
// decoded as it is read); null when the decoder does not know the file. `wav`: a WAV file's
// header values, to report. Throws AudioFileError (not audio) for a file the decoder opens
// but that holds nothing to play.
AudioSourceRef decodeSource(std::shared_ptr<const ByteSource> bytes, int mixRate,
                            const std::optional<FileFormat>& wav, bool streamLarge = false);

// A file decoded as it is read, which gives `frames` frames at `mixRate`.
template <typename T>
AudioSourceRef makeStreamedSource(std::unique_ptr<SoundFile> file, int mixRate, std::int64_t frames,
                                  const FileFormat& format);

// Every frame of `source` written into a new cache file in `cacheFolder`, and a source that
// reads them from there and removes the file when it goes.
AudioSourceRef writeCacheFile(const AudioSource& source, const std::string& cacheFolder,
                              const std::function<void(double)>& progress);

}  // namespace ostinel::dsp::detail

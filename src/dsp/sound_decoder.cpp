/*
 * Decodes a whole audio file held in memory into interleaved floats through libsndfile's virtual
 * I/O. A MemoryFile cursor over the bytes answers the library's length, seek, read and tell
 * callbacks. decodeSound opens the stream, reads it chunk by chunk, and the handle closes it on
 * return.
 */
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "dsp/sound_decoder_p.h"

namespace ostinel::dsp::detail {
namespace {

// Read cursor over caller-owned bytes; the span must outlive the open SNDFILE.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  sf_count_t position = 0;
  sf_count_t size() const { return static_cast<sf_count_t>(bytes.size()); }
};

sf_count_t length(void* user) {
  return static_cast<MemoryFile*>(user)->size();
}
// Targets outside the buffer are clamped to 0..size; e.g. seeking 10 past the end of a 100-byte
// buffer leaves position at 100, so later reads return 0.
sf_count_t seek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const sf_count_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size() : 0;
  file->position = std::clamp<sf_count_t>(base + offset, 0, file->size());
  return file->position;
}
// Copies no more than lies between position and end; a negative count reads nothing.
sf_count_t read(void* out, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const sf_count_t n =
      std::clamp<sf_count_t>(file->size() - file->position, 0, std::max<sf_count_t>(count, 0));
  if (n > 0) std::memcpy(out, file->bytes.data() + file->position, static_cast<std::size_t>(n));
  file->position += n;
  return n;
}
// Writes nothing, since the file is only opened for reading.
sf_count_t write(const void*, sf_count_t, void*) {
  return 0;
}
sf_count_t tell(void* user) {
  return static_cast<MemoryFile*>(user)->position;
}

// Lets unique_ptr close the SNDFILE on every return path.
struct Closer {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

std::optional<DecodedSound> decodeSound(std::span<const std::uint8_t> bytes) {
  MemoryFile memory{bytes};
  SF_VIRTUAL_IO io{length, seek, read, write, tell};
  SF_INFO info{};
  // sf_open_virtual fills info from the header; io and memory live on this stack frame, so they
  // outlast the handle.
  std::unique_ptr<SNDFILE, Closer> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
  if (!file || info.channels <= 0 || info.samplerate <= 0) return std::nullopt;

  DecodedSound sound;
  sound.channels = info.channels;
  sound.sampleRate = info.samplerate;
  // The frame count in the header is only a hint (MP3 has none worth trusting): read in
  // chunks until the decoder runs dry.
  constexpr sf_count_t kChunkFrames = 65536;
  // Holds kChunkFrames frames of every channel; a read returning fewer frames contributes only got
  // × channels values.
  std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames * info.channels));
  for (;;) {
    const sf_count_t got = sf_readf_float(file.get(), chunk.data(), kChunkFrames);
    if (got <= 0) break;
    sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
  }
  // A file that opens but yields no frames is treated like one the decoder does not understand.
  if (sound.samples.empty()) return std::nullopt;
  return sound;
}

}  // namespace ostinel::dsp::detail

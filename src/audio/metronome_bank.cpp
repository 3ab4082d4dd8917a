/*
 * Finds a WAV click's format and sample bytes, then builds copies of it that start later: the
 * header is kept, zero bytes are inserted before the samples, and the RIFF and data sizes are
 * rewritten.
 */
#include "audio/metronome_bank.h"

#include <algorithm>

#include "dsp/little_endian.h"

namespace ostinel::audio {

std::optional<ClickLayout> findClickLayout(std::span<const std::uint8_t> wav) {
  ClickLayout layout;
  layout.channels = dsp::le::u16(wav, 22);
  layout.sampleRate = static_cast<int>(dsp::le::u32(wav, 24));
  layout.bitsPerSample = dsp::le::u16(wav, 34);
  std::size_t position = 12;
  // Chunks are walked as an 8-byte header (tag, then size) followed by size bytes, starting after
  // the 12-byte RIFF header.
  while (position < wav.size()) {
    const std::uint32_t size = dsp::le::u32(wav, position + 4);
    if (dsp::le::hasTag(wav, position, "data")) {
      layout.dataHeader = position;
      // A declared size running past the end of the buffer is cut to the bytes that follow the
      // header.
      layout.dataBytes = std::min<std::size_t>(size, wav.size() - (position + 8));
      return layout;
    }
    position += 8 + static_cast<std::size_t>(size);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> bankEntry(std::span<const std::uint8_t> wav, const ClickLayout& layout, int delayMs) {
  const std::size_t frameBytes = static_cast<std::size_t>(layout.channels) * static_cast<std::size_t>(layout.bitsPerSample / 8);
  // Example: 3 ms at 48000 Hz is 144 frames, and in 16-bit stereo (4 bytes a frame) that is 576
  // bytes.
  const auto silenceFrames = static_cast<std::size_t>(static_cast<std::int64_t>(delayMs) * layout.sampleRate / 1000);
  const std::size_t silenceBytes = silenceFrames * frameBytes;
  const std::size_t samplesAt = layout.dataHeader + 8;

  std::vector<std::uint8_t> entry;
  entry.reserve(samplesAt + silenceBytes + layout.dataBytes);
  entry.insert(entry.end(), wav.begin(), wav.begin() + static_cast<std::ptrdiff_t>(samplesAt));
  entry.resize(samplesAt + silenceBytes, 0);
  const auto click = wav.subspan(samplesAt, layout.dataBytes);
  entry.insert(entry.end(), click.begin(), click.end());
  // The RIFF size counts everything after its own 8-byte header.
  dsp::le::putU32(&entry[4], static_cast<std::uint32_t>(entry.size() - 8));
  dsp::le::putU32(&entry[layout.dataHeader + 4], static_cast<std::uint32_t>(silenceBytes + layout.dataBytes));
  return entry;
}

}  // namespace ostinel::audio

/*
 * Builds WAV byte images with chained calls that append little-endian fields in the order they are
 * called, so the caller decides the chunk order. Sizes are written exactly as given, which lets a
 * test declare one length and supply another. take() then cuts the image to produce a truncated
 * file.
 */
#pragma once

// Builds WAV files chunk by chunk for the readers' tests, malformed ones included.

#include <cstdint>
#include <cstring>
#include <vector>

namespace ostinel::testing {

struct WavBytes {
  std::vector<std::uint8_t> bytes;

  WavBytes& text(const char* s) {
    bytes.insert(bytes.end(), s, s + std::strlen(s));
    return *this;
  }
  WavBytes& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  WavBytes& u16(std::uint16_t v) {
    return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8));
  }
  WavBytes& u32(std::uint32_t v) {
    return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
  }
  WavBytes& zeros(std::size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  WavBytes& raw(const std::vector<std::uint8_t>& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  // The RIFF size is always written as zero, not the real length.
  WavBytes& riff() { return text("RIFF").u32(0).text("WAVE"); }
  WavBytes& fmt(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                std::uint32_t size = 16) {
    text("fmt ").u32(size).u16(format).u16(channels).u32(rate);
    // The byte rate and block align are derived from the arguments; for example, 44100 Hz, 2
    // channels and 16 bits give 176400 and 4.
    u32(rate * channels * bits / 8).u16(static_cast<std::uint16_t>(channels * bits / 8)).u16(bits);
    // When `size` is above 16, zero bytes fill the chunk out to the declared size.
    return zeros(size - 16);
  }
  // An extensible "fmt " chunk of 40 bytes whose sub-format GUID starts with `subFormat`.
  WavBytes& extensibleFmt(std::uint16_t subFormat, std::uint16_t channels, std::uint32_t rate,
                          std::uint16_t bits) {
    text("fmt ").u32(40).u16(0xFFFE).u16(channels).u32(rate);
    u32(rate * channels * bits / 8).u16(static_cast<std::uint16_t>(channels * bits / 8)).u16(bits);
    // The extension holds 22 extra bytes: the valid bits, a channel mask (4 for mono, otherwise 3)
    // and the 2-byte subFormat. The 14 bytes that follow complete the 16-byte GUID.
    u16(22).u16(bits).u32(channels == 1 ? 4 : 3).u16(subFormat);
    const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    bytes.insert(bytes.end(), tail, tail + 14);
    return *this;
  }
  // A data chunk that declares `declared` bytes and holds `actual` zero bytes (the two may
  // disagree on purpose).
  WavBytes& data(std::uint32_t declared, std::size_t actual) { return text("data").u32(declared).zeros(actual); }
  WavBytes& data(const std::vector<std::uint8_t>& samples) {
    text("data").u32(static_cast<std::uint32_t>(samples.size())).raw(samples);
    // An odd-sized chunk gets a pad byte to keep chunks word-aligned, while its declared size
    // stays odd.
    if (samples.size() % 2) u8(0);
    return *this;
  }
  std::vector<std::uint8_t> take(std::size_t n) const {
    // `n` must not exceed bytes.size().
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)};
  }
};

}  // namespace ostinel::testing

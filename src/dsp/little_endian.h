/*
 * Writes and reads the 16- and 32-bit little-endian numbers of a byte buffer, and matches
 * four-byte tags. Reads go through requireRange and throw std::out_of_range past the end, while
 * hasTag only answers false. Writes check nothing: the caller must leave room for two or four
 * bytes.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace ostinel::dsp::le {

// Every multi-byte number in a WAV file is little-endian, whatever the machine.
inline void putU16(std::uint8_t* out, std::uint16_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putU32(std::uint8_t* out, std::uint32_t v) {
  // Byte i takes bits 8i .. 8i+7, so 0x12345678 is written as 78 56 34 12.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Bounds-checked reads: a position past the end throws std::out_of_range naming it.
[[noreturn]] inline void throwRangeError(std::uint64_t offset, std::uint64_t size, std::uint64_t length) {
  throw std::out_of_range("RangeError: bytes " + std::to_string(offset) + ".." +
                          std::to_string(offset + size) + " lie past the end (length " +
                          std::to_string(length) + ")");
}
inline void requireRange(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
  // Comparing size with what is left after offset keeps offset + size from overflowing: offset 10,
  // size 4, length 12 gives 4 > 2 and throws.
  if (offset > bytes.size() || size > bytes.size() - offset) throwRangeError(offset, size, bytes.size());
}
inline std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  requireRange(bytes, offset, 2);
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
inline std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  requireRange(bytes, offset, 4);
  // Each byte is widened to 32 bits before its shift, so the top byte never shifts into a signed
  // int's sign bit.
  return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}
inline bool hasTag(std::span<const std::uint8_t> bytes, std::size_t offset, const char (&tag)[5]) {
  // Only the tag's four characters are compared, not its terminator.
  if (offset > bytes.size() || bytes.size() - offset < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (bytes[offset + i] != static_cast<std::uint8_t>(tag[i])) return false;
  }
  return true;
}

}  // namespace ostinel::dsp::le

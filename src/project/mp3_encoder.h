#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace ostinel::project {

// The encoder could not be created or failed while encoding.
class Mp3EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One LAME encoder for one export: 2 channels, the given input rate, 128 kbit/s, every
// other parameter at LAME's defaults. The output is the same however the input is split.
// With a device, the MP3 bytes go into it as they are made (it must be seekable: the tag
// frame is written over the first frame at the end); without one they are kept in memory.
class Mp3Encoder {
 public:
  explicit Mp3Encoder(int sampleRate, QIODevice* out = nullptr);
  ~Mp3Encoder();
  Mp3Encoder(const Mp3Encoder&) = delete;
  Mp3Encoder& operator=(const Mp3Encoder&) = delete;

  void encode(std::span<const std::int16_t> left, std::span<const std::int16_t> right);

  // Flushes, then writes LAME's tag frame over the first frame (the encoder delay and the
  // padding it records are what lets a player start and end without added silence). The
  // whole MP3 when it was kept in memory, else nothing.
  QByteArray finish();

 private:
  void put(const unsigned char* bytes, qint64 size);

  void* lame_ = nullptr;  // lame_global_flags, kept out of this header
  QByteArray memory_;
  QBuffer memoryDevice_;
  QIODevice* out_;
  qint64 start_ = 0;  // where the MP3 begins in the device
  qint64 written_ = 0;
  QByteArray head_;  // its first bytes, where an ID3v2 tag says how long it is
};

}  // namespace ostinel::project

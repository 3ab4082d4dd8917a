#pragma once

#include <QByteArray>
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
class Mp3Encoder {
 public:
  explicit Mp3Encoder(int sampleRate);
  ~Mp3Encoder();
  Mp3Encoder(const Mp3Encoder&) = delete;
  Mp3Encoder& operator=(const Mp3Encoder&) = delete;

  void encode(std::span<const std::int16_t> left, std::span<const std::int16_t> right);

  // Flushes, then writes LAME's tag frame over the first frame (the encoder delay and the
  // padding it records are what lets a player start and end without added silence).
  QByteArray finish();

 private:
  void* lame_ = nullptr;  // lame_global_flags, kept out of this header
  QByteArray output_;
};

}  // namespace ostinel::project

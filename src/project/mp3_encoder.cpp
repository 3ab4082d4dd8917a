#include "project/mp3_encoder.h"

#include <lame/lame.h>

#include <cmath>
#include <string>
#include <vector>

namespace ostinel::project {
namespace {

lame_t handle(void* p) {
  return static_cast<lame_t>(p);
}

void check(int code, const char* step) {
  if (code < 0) throw Mp3EncodeError(std::string(step) + " returned " + std::to_string(code));
}

// Where the first audio frame starts: after an ID3v2 tag, if LAME wrote one.
qsizetype firstFrameOffset(const QByteArray& mp3) {
  if (mp3.size() < 10 || !mp3.startsWith("ID3")) return 0;
  const auto byte = [&](int i) { return static_cast<qsizetype>(static_cast<unsigned char>(mp3[i]) & 0x7F); };
  const qsizetype size = (byte(6) << 21) | (byte(7) << 14) | (byte(8) << 7) | byte(9);
  const bool footer = (static_cast<unsigned char>(mp3[5]) & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

}  // namespace

Mp3Encoder::Mp3Encoder(int sampleRate) {
  lame_ = lame_init();
  if (!lame_) throw Mp3EncodeError("lame_init failed");
  try {
    check(lame_set_num_channels(handle(lame_), 2), "lame_set_num_channels");
    check(lame_set_in_samplerate(handle(lame_), sampleRate), "lame_set_in_samplerate");
    check(lame_set_brate(handle(lame_), 128), "lame_set_brate");
    check(lame_init_params(handle(lame_)), "lame_init_params");
  } catch (...) {
    lame_close(handle(lame_));
    throw;
  }
}

Mp3Encoder::~Mp3Encoder() {
  lame_close(handle(lame_));
}

void Mp3Encoder::encode(std::span<const std::int16_t> left, std::span<const std::int16_t> right) {
  constexpr std::size_t kMaxFrames = 1 << 20;  // keeps the sample count an int
  for (std::size_t at = 0; at < left.size(); at += kMaxFrames) {
    const std::size_t frames = std::min(kMaxFrames, left.size() - at);
    // LAME's documented worst case is 1.25 x samples + 7200 bytes.
    std::vector<unsigned char> buffer(
        static_cast<std::size_t>(std::ceil(1.25 * static_cast<double>(frames) + 7500)));
    const int written =
        lame_encode_buffer(handle(lame_), left.data() + at, right.data() + at, static_cast<int>(frames),
                           buffer.data(), static_cast<int>(buffer.size()));
    check(written, "lame_encode_buffer");
    output_.append(reinterpret_cast<const char*>(buffer.data()), written);
  }
}

QByteArray Mp3Encoder::finish() {
  std::vector<unsigned char> buffer(7200);
  const int written = lame_encode_flush(handle(lame_), buffer.data(), static_cast<int>(buffer.size()));
  check(written, "lame_encode_flush");
  output_.append(reinterpret_cast<const char*>(buffer.data()), written);

  const std::size_t tagSize = lame_get_lametag_frame(handle(lame_), nullptr, 0);
  if (tagSize > 0) {
    std::vector<unsigned char> tag(tagSize);
    const std::size_t got = lame_get_lametag_frame(handle(lame_), tag.data(), tag.size());
    const qsizetype at = firstFrameOffset(output_);
    if (got == tagSize && at + static_cast<qsizetype>(got) <= output_.size()) {
      std::copy(tag.begin(), tag.end(), output_.begin() + at);
    }
  }
  return std::move(output_);
}

}  // namespace ostinel::project

/*
 * Encodes 16-bit stereo into 128 kbit/s MP3 through LAME, writing to a given device or, without
 * one, into its own in-memory buffer. Every encoded byte passes through put, which counts them and
 * keeps the first ten to detect an ID3v2 tag. finish flushes the encoder, then seeks back to
 * overwrite the first audio frame with LAME's tag frame, so the device must be seekable and finish
 * must follow the last encode.
 */
#include "project/mp3_encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostinel::project {
namespace {

lame_t handle(void* p) {
  return static_cast<lame_t>(p);
}

void check(int code, const char* step) {
  // LAME signals failure with negative codes; the step's name and the code go into the message.
  if (code < 0) throw Mp3EncodeError(std::string(step) + " returned " + std::to_string(code));
}

// Where the first audio frame starts: after an ID3v2 tag, if LAME wrote one.
qint64 firstFrameOffset(const QByteArray& mp3) {
  if (mp3.size() < 10 || !mp3.startsWith("ID3")) return 0;
  const auto byte = [&](int i) { return static_cast<qsizetype>(static_cast<unsigned char>(mp3[i]) & 0x7F); };
  // ID3v2 sizes keep 7 bits per byte: bytes 00 00 02 01 give 2 << 7 | 1 = 257, so audio starts at
  // 267, or at 277 with a footer.
  const qint64 size = (byte(6) << 21) | (byte(7) << 14) | (byte(8) << 7) | byte(9);
  const bool footer = (static_cast<unsigned char>(mp3[5]) & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

}  // namespace

Mp3Encoder::Mp3Encoder(int sampleRate, QIODevice* out) : memoryDevice_(&memory_), out_(out) {
  if (!out_) {
    memoryDevice_.open(QIODevice::ReadWrite);
    out_ = &memoryDevice_;
  }
  // start_ makes the tag's offset relative to where this encoder began writing, not to the
  // device's start.
  start_ = out_->pos();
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

void Mp3Encoder::put(const unsigned char* bytes, qint64 size) {
  if (size <= 0) return;
  // head_ fills across calls: a first write of 4 bytes and a second of 20 leave it holding 4, then
  // 10.
  if (head_.size() < 10)
    head_.append(reinterpret_cast<const char*>(bytes), std::min<qint64>(size, 10 - head_.size()));
  if (out_->write(reinterpret_cast<const char*>(bytes), size) != size) {
    throw std::runtime_error("Cannot write the MP3 file: " + out_->errorString().toStdString());
  }
  written_ += size;
}

void Mp3Encoder::encode(std::span<const std::int16_t> left, std::span<const std::int16_t> right) {
  constexpr std::size_t kMaxFrames = 1 << 20;  // keeps the sample count an int
  for (std::size_t at = 0; at < left.size(); at += kMaxFrames) {
    // Splits long input so the frame count and the buffer size fit in int; left's length drives
    // the loop, so right must hold at least as many samples.
    const std::size_t frames = std::min(kMaxFrames, left.size() - at);
    // LAME's documented worst case is 1.25 x samples + 7200 bytes.
    std::vector<unsigned char> buffer(
        static_cast<std::size_t>(std::ceil(1.25 * static_cast<double>(frames) + 7500)));
    const int written =
        lame_encode_buffer(handle(lame_), left.data() + at, right.data() + at, static_cast<int>(frames),
                           buffer.data(), static_cast<int>(buffer.size()));
    check(written, "lame_encode_buffer");
    put(buffer.data(), written);
  }
}

QByteArray Mp3Encoder::finish() {
  std::vector<unsigned char> buffer(7200);
  const int written = lame_encode_flush(handle(lame_), buffer.data(), static_cast<int>(buffer.size()));
  check(written, "lame_encode_flush");
  put(buffer.data(), written);

  // A call without a buffer asks for the tag's size; 0 means there is no tag to write.
  const std::size_t tagSize = lame_get_lametag_frame(handle(lame_), nullptr, 0);
  if (tagSize > 0) {
    std::vector<unsigned char> tag(tagSize);
    const std::size_t got = lame_get_lametag_frame(handle(lame_), tag.data(), tag.size());
    const qint64 at = firstFrameOffset(head_);
    // The tag is written only when it was fetched whole and lands on bytes already written.
    if (got == tagSize && at + static_cast<qint64>(got) <= written_) {
      const qint64 end = out_->pos();
      // Returns to the end afterwards so later writes append.
      if (!out_->seek(start_ + at) ||
          out_->write(reinterpret_cast<const char*>(tag.data()), static_cast<qint64>(got)) !=
              static_cast<qint64>(got) ||
          !out_->seek(end)) {
        throw std::runtime_error("Cannot write the MP3 file: " + out_->errorString().toStdString());
      }
    }
  }
  // A caller's device gets an empty result; only the own buffer's bytes are returned.
  if (out_ != &memoryDevice_) return {};
  memoryDevice_.close();
  return std::move(memory_);
}

}  // namespace ostinel::project

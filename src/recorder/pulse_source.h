#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ostinel::recorder {

// One input of the sound server, read through PulseAudio's own API (which PipeWire's pulse
// server speaks too): 16-bit little-endian frames, every one the server delivers, in order.
// With them, from the server's own timing reports (how many frames it has put in the stream,
// and how long the source held a frame before that), when the stream's frame 0 was heard: a
// reader learns when its frames were heard from the server, not from when blocks happen to
// arrive.
//
// `ready` is called on libpulse's thread whenever frames arrive and the reader has taken the
// earlier ones; it must not block (post to the reader's thread). Made and used on any one
// thread; read() and failure() may be called from another.
class PulseSource {
 public:
  // Frames, or a timing report, in the order they arrived.
  struct Block {
    QByteArray frames;
    // When the stream's frame 0 was heard (steady clock, ns), as a timing report tells it:
    // late by the report's way back, never early, so the earliest of a while is the moment.
    std::optional<std::int64_t> originNs;
    std::int64_t arrivedNs = 0;
  };

  // Connects to the server and opens `device` (a source's name; none: the server's default).
  // Throws std::runtime_error with the reason when it will not open.
  PulseSource(std::optional<QString> device, int sampleRate, int channels, std::function<void()> ready);
  ~PulseSource();
  PulseSource(const PulseSource&) = delete;
  PulseSource& operator=(const PulseSource&) = delete;

  // What arrived since the last call, in order.
  std::vector<Block> read();
  // Why the input stopped delivering (the server went away, the device was removed); empty
  // while it runs.
  QString failure() const;
  bool failed() const { return failed_.load(); }

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
  std::function<void()> ready_;
  int frameBytes_;
  int rate_;

  mutable std::mutex mutex_;  // between libpulse's thread and the reader; never the audio thread's
  std::vector<Block> pending_;
  bool readyAsked_ = false;
  QString failure_;
  std::atomic<bool> failed_{false};

  std::int64_t timingAskedNs_ = 0;  // libpulse's thread
  bool timingAsked_ = false;

  void collect();  // libpulse's thread
  void noteTiming();
  void hand(Block block);
  void fail(const char* what);
};

}  // namespace ostinel::recorder

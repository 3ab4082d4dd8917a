#pragma once

#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "audio/sound_stream.h"

namespace ostinel::audio {

// The engine's disk reader: one thread that keeps every playing SoundStream read ahead of
// its voices. It looks at the streams about every 20 ms while a voice plays, rarely while
// none does, and at once when a seek hints where a voice is going.
class SoundReader {
 public:
  // The process-wide reader, with its thread.
  static SoundReader& shared();

  // `ownThread` false: nothing is read until readOnce() is called (tests, benchmarks).
  explicit SoundReader(bool ownThread);
  ~SoundReader();
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;

  // Serves `stream` for as long as it lives.
  void add(const std::shared_ptr<SoundStream>& stream);
  // Makes the thread look at the streams now. Lock-free: safe on the audio thread.
  void wake() { wake_.release(); }
  // One look at every stream; whether any was playing. Also from another thread than the
  // reader's own (a render faster than real time keeps the reader up with it this way).
  bool readOnce();

 private:
  void run();

  std::mutex mutex_;      // guards streams_; never taken by the audio thread
  std::mutex lookMutex_;  // one look at a time: a stream's reading is single-threaded
  std::vector<std::weak_ptr<SoundStream>> streams_;
  std::counting_semaphore<1 << 24> wake_{0};
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ostinel::audio

#include "audio/sound_reader.h"

#include <chrono>

namespace ostinel::audio {
namespace {

using namespace std::chrono_literals;

}  // namespace

SoundReader& SoundReader::shared() {
  static SoundReader reader(true);
  return reader;
}

SoundReader::SoundReader(bool ownThread) {
  if (ownThread) thread_ = std::thread([this] { run(); });
}

SoundReader::~SoundReader() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  thread_.join();
}

void SoundReader::add(const std::shared_ptr<SoundStream>& stream) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(streams_, [](const std::weak_ptr<SoundStream>& s) { return s.expired(); });
    streams_.push_back(stream);
  }
  wake();
}

bool SoundReader::readOnce() {
  std::vector<std::shared_ptr<SoundStream>> streams;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : streams_) {
      if (auto stream = weak.lock()) streams.push_back(std::move(stream));
    }
  }
  std::lock_guard look(lookMutex_);
  bool playing = false;
  for (const auto& stream : streams) playing = stream->service() || playing;
  return playing;
}

void SoundReader::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    const bool playing = readOnce();
    // While a voice plays, a chunk (1.5 s) lasts many looks; while none does, a look now and
    // then lets go of what the last voices held, and a seek or a new stream wakes it at once.
    static_cast<void>(wake_.try_acquire_for(playing ? 20ms : 500ms));
  }
}

}  // namespace ostinel::audio

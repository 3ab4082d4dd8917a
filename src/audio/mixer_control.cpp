#include "audio/mixer_control.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace ostinel::audio {
namespace {

// How long the control side waits for the audio thread to make room or hand voices back: a
// block is a few milliseconds, so only an audio thread that has stalled takes this long.
constexpr auto kPatience = std::chrono::seconds(1);

}  // namespace

MixerControl::MixerControl(int sampleRate, std::function<void()> wake)
    : core_(sampleRate), wake_(std::move(wake)) {}

// ---- control side ----

bool MixerControl::waitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (wake_) wake_();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A full queue means the audio thread is behind: the control side waits for it rather than
// drop a change (a lost stop would leave a voice sounding), and gives up with an error that
// the services log, changing nothing, if the audio thread does not come back.
std::uint64_t MixerControl::send(Command command) {
  command.seq = sent_ + 1;
  if (!commands_.push(command) && !waitFor([&] { return commands_.push(command); }))
    throw std::runtime_error("the audio thread is not taking changes");
  sent_ = command.seq;
  if (wake_) wake_();
  return sent_;
}

void MixerControl::collectEnded() {
  while (std::optional<Ended> ended = ended_.pop()) voices_.erase(ended->handle);
  const std::uint64_t applied = applied_.load(std::memory_order_acquire);
  std::erase_if(retiredClicks_, [applied](const RetiredClick& click) { return click.seq <= applied; });
}

void MixerControl::retireClick(SoundRef& sound, std::uint64_t seq) {
  if (sound) retiredClicks_.push_back({std::move(sound), seq});
  sound = nullptr;
}

bool MixerControl::clickHeld(const Sound* sound) const {
  return clickAccent_.get() == sound || clickNormal_.get() == sound ||
         std::any_of(retiredClicks_.begin(), retiredClicks_.end(),
                     [sound](const RetiredClick& click) { return click.sound.get() == sound; });
}

void MixerControl::startClicks(const ClickGrid& grid, const SoundRef& accent, const SoundRef& normal) {
  collectEnded();
  Command command{Kind::clicksStart};
  command.clicks = grid;
  command.accent = accent.get();
  command.normal = normal.get();
  const std::uint64_t seq = send(std::move(command));
  // Once the audio thread has the new grid, it no longer uses other sounds (see ClickTrack).
  if (clickAccent_ != accent && clickAccent_ != normal) retireClick(clickAccent_, seq);
  if (clickNormal_ != accent && clickNormal_ != normal) retireClick(clickNormal_, seq);
  clickAccent_ = accent;
  clickNormal_ = normal;
}

void MixerControl::changeClicks(const ClickSettings& settings) {
  collectEnded();
  Command command{Kind::clicksChange};
  command.clicks.settings = settings;
  send(std::move(command));
}

void MixerControl::stopClicks() {
  collectEnded();
  send(Command{Kind::clicksStop});
}

MixerControl::Shadow* MixerControl::valid(VoiceHandle handle) {
  collectEnded();
  const auto found = voices_.find(handle);
  return found != voices_.end() && !found->second.ended ? &found->second : nullptr;
}

std::optional<VoiceHandle> MixerControl::play(const SoundRef& sound, double volume, double pan, bool paused,
                                              std::optional<std::int64_t> startFrame, bool metered) {
  if (!sound || sound->sampleRate() != core_.sampleRate()) return std::nullopt;
  collectEnded();
  const auto roomForOne = [this] { return voices_.size() < MixerCore::kMaxVoices; };
  if (!roomForOne()) {
    // Voices just stopped free their slots once the audio thread has handed them back.
    const bool stopping =
        std::any_of(voices_.begin(), voices_.end(), [](const auto& v) { return v.second.ended; });
    const bool freed = stopping && waitFor([&] {
                         collectEnded();
                         return roomForOne();
                       });
    if (!freed) return std::nullopt;
  }
  Command command{Kind::play, MixerCore::makeHandle(), sound, volume, pan, paused, metered, startFrame};
  const VoiceHandle handle = command.handle;
  // In the picture before the audio thread can see the voice, which may end and come back at once.
  Shadow& voice = voices_[handle];
  voice =
      Shadow{sound, MixerCore::volumeOf(volume), MixerCore::panOf(pan), paused, false, false, 0, sent_ + 1};
  try {
    send(std::move(command));
  } catch (...) {
    voices_.erase(handle);
    throw;
  }
  return handle;
}

bool MixerControl::isValid(VoiceHandle handle) {
  return valid(handle) != nullptr;
}

void MixerControl::setPause(VoiceHandle handle, bool paused, std::optional<std::int64_t> startFrame) {
  Shadow* voice = valid(handle);
  if (voice == nullptr) return;
  Command command{Kind::pause, handle};
  command.flag = paused;
  command.startFrame = startFrame;
  send(std::move(command));
  voice->paused = paused;
}

void MixerControl::seek(VoiceHandle handle, double seconds) {
  Shadow* voice = valid(handle);
  if (voice == nullptr) return;
  const MixerCore::SeekTarget target = MixerCore::seekTarget(
      voice->sound->frames(), voice->looping, seconds, core_.sampleRate(), voice->loopStart, voice->loopEnd);
  // The reader fetches the frame from here, before the audio thread gets there.
  voice->sound->prefetch(target.position);
  Command command{Kind::seek, handle};
  command.value = seconds;
  voice->positionSeq = send(std::move(command));
  voice->position = target.position;
  voice->ended = target.ended;
}

void MixerControl::stop(VoiceHandle handle) {
  Shadow* voice = valid(handle);
  if (voice == nullptr) return;
  send(Command{Kind::stop, handle});
  voice->ended = true;
}

void MixerControl::stopAt(VoiceHandle handle, std::int64_t frame) {
  if (valid(handle) == nullptr) return;
  Command command{Kind::stopAt, handle};
  command.startFrame = frame;
  send(std::move(command));
  // Still valid until then: it ends on the audio thread, and comes back as any ended voice.
}

void MixerControl::setVolume(VoiceHandle handle, double volume) {
  Shadow* voice = valid(handle);
  if (voice == nullptr) return;
  send(Command{Kind::volume, handle, nullptr, volume});
  voice->volume = MixerCore::volumeOf(volume);
}

void MixerControl::setPan(VoiceHandle handle, double pan) {
  Shadow* voice = valid(handle);
  if (voice == nullptr) return;
  send(Command{Kind::pan, handle, nullptr, pan});
  voice->pan = MixerCore::panOf(pan);
}

void MixerControl::setLooping(VoiceHandle handle, bool looping) {
  Shadow* voice = valid(handle);
  if (voice == nullptr) return;
  Command command{Kind::looping, handle};
  command.flag = looping;
  send(std::move(command));
  voice->looping = looping;
}

bool MixerControl::setLoopFrames(VoiceHandle handle, std::size_t start, std::size_t end, bool pastEnd) {
  Shadow* voice = valid(handle);
  if (voice == nullptr || !MixerCore::loopFits(voice->sound->frames(), start, end, pastEnd)) return false;
  Command command{Kind::loopFrames, handle};
  command.start = start;
  command.end = end;
  command.flag = pastEnd;
  send(std::move(command));
  voice->loopStart = start;
  voice->loopEnd = end;
  return true;
}

std::optional<VoiceInfo> MixerControl::info(VoiceHandle handle) {
  const Shadow* voice = valid(handle);
  if (voice == nullptr) return std::nullopt;
  // Until the audio thread has mixed with the last seek (or the start), it is where that put it.
  std::size_t position = voice->position;
  if (applied_.load(std::memory_order_acquire) >= voice->positionSeq)
    position = core_.publishedPosition(handle).value_or(position);
  return VoiceInfo{voice->volume, voice->pan, voice->paused, voice->looping, position};
}

void MixerControl::stopSound(const Sound* sound) {
  collectEnded();
  if (clickAccent_.get() == sound || clickNormal_.get() == sound) {
    Command command{Kind::clicksRelease};
    command.accent = sound;
    const std::uint64_t seq = send(std::move(command));
    if (clickAccent_.get() == sound) retireClick(clickAccent_, seq);
    if (clickNormal_.get() == sound) retireClick(clickNormal_, seq);
  }
  for (auto& [handle, voice] : voices_) {
    if (voice.sound.get() != sound || voice.ended) continue;
    send(Command{Kind::stop, handle});
    voice.ended = true;
  }
  // Back within a block or two; then the caller's references are all there are, and a sound
  // let go of frees its memory at once.
  const auto held = [&] {
    collectEnded();
    return clickHeld(sound) || std::any_of(voices_.begin(), voices_.end(),
                                           [&](const auto& v) { return v.second.sound.get() == sound; });
  };
  waitFor([&] { return !held(); });
}

// ---- audio thread ----

void MixerControl::apply(Command& command) {
  const VoiceHandle handle = command.handle;
  switch (command.kind) {
    case Kind::play:
      // The control side counted the slots, so there is one; should there not be, the voice
      // comes back ended. Its sound is still held there, so dropping it here frees nothing.
      if (!core_.play(std::move(command.sound), command.value, command.pan, command.flag, command.startFrame,
                      command.metered, handle)) {
        Ended ended{handle};
        ended_.push(ended);
      }
      break;
    case Kind::pause: core_.setPause(handle, command.flag, command.startFrame); break;
    case Kind::seek: core_.seek(handle, command.value); break;
    case Kind::stop: core_.stop(handle); break;
    case Kind::stopAt: core_.stopAt(handle, command.startFrame.value_or(0)); break;
    case Kind::volume: core_.setVolume(handle, command.value); break;
    case Kind::pan: core_.setPan(handle, command.value); break;
    case Kind::looping: core_.setLooping(handle, command.flag); break;
    case Kind::loopFrames: core_.setLoopFrames(handle, command.start, command.end, command.flag); break;
    case Kind::clicksStart: core_.startClicks(command.clicks, command.accent, command.normal); break;
    case Kind::clicksChange: core_.changeClicks(command.clicks.settings); break;
    case Kind::clicksStop: core_.stopClicks(); break;
    case Kind::clicksRelease: core_.stopSound(command.accent); break;
  }
}

std::int64_t MixerControl::render(float* stereo, std::size_t frames) {
  std::uint64_t applied = applied_.load(std::memory_order_relaxed);
  while (std::optional<Command> command = commands_.pop()) {
    apply(*command);
    applied = command->seq;
  }
  const std::int64_t first = core_.render(stereo, frames);
  // Room for every slot: the control side reuses a slot only once it has its voice back.
  core_.collectEnded([this](VoiceHandle handle, SoundRef&& sound) {
    Ended ended{handle, std::move(sound)};
    ended_.push(ended);
  });
  applied_.store(applied, std::memory_order_release);
  return first;
}

bool MixerControl::idle() const {
  return commands_.empty() && !core_.anyAdvancing();
}

}  // namespace ostinel::audio

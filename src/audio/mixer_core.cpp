#include "audio/mixer_core.h"

#include "audio/mix_run.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ostinel::audio {
namespace {

// Process-wide, so a handle never comes back even across engine restarts.
std::atomic<VoiceHandle> nextHandle{1};

// A NaN or infinite gain would poison the whole mix; it counts as silence.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// The largest magnitude among `count` samples. It runs over every block the tracks make, so
// it is written for the vector unit: as integers, a float's magnitude bits order as the
// magnitudes do, and integer maxima vectorise where float maxima (with their NaN rules) do
// not. Where the processor has wide integer maxima (AVX2) they are used.
[[gnu::always_inline]] inline float highestMagnitudeOf(const float* samples, std::size_t count) {
  std::int32_t highest = 0;
  for (std::size_t i = 0; i < count; ++i)
    highest = std::max(highest, std::bit_cast<std::int32_t>(samples[i]) & 0x7FFFFFFF);
  return std::bit_cast<float>(highest);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) float highestMagnitudeAvx2(const float* samples, std::size_t count) {
  return highestMagnitudeOf(samples, count);
}
// Asked once at start-up, never on the audio thread.
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

float highestMagnitude(const float* samples, std::size_t count) {
#if defined(__x86_64__)
  if (kHaveAvx2) return highestMagnitudeAvx2(samples, count);
#endif
  return highestMagnitudeOf(samples, count);
}

// Raises `peak` to `value` unless it stands higher; the control side may reset it meanwhile.
void raisePeak(std::atomic<float>& peak, float value) {
  float current = peak.load(std::memory_order_relaxed);
  while (value > current && !peak.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

PanGains balance(double pan) {
  const double p = std::clamp(finiteOr(pan, 0.0), -1.0, 1.0);
  return p >= 0 ? PanGains{1.0 - p, 1.0} : PanGains{1.0, 1.0 + p};
}

MixerCore::MixerCore(int sampleRate) : sampleRate_(sampleRate), clicks_(sampleRate) {}

VoiceHandle MixerCore::makeHandle() {
  return nextHandle.fetch_add(1);
}

double MixerCore::volumeOf(double volume) {
  return finiteOr(volume, 0.0);
}

double MixerCore::panOf(double pan) {
  return std::clamp(finiteOr(pan, 0.0), -1.0, 1.0);
}

// Below zero: the start; past the end: the end, where the voice ends unless it loops.
MixerCore::SeekTarget MixerCore::seekTarget(std::size_t soundFrames, bool looping, double seconds,
                                            int sampleRate, std::size_t loopStart, std::size_t loopEnd) {
  const double target = std::max(0.0, std::round(finiteOr(seconds, 0.0) * sampleRate));
  if (looping && loopEnd != 0 && loopStart < loopEnd) {
    const auto end = static_cast<double>(loopEnd);
    if (target < end) return {static_cast<std::size_t>(target), false};
    const double into = std::fmod(target - end, end - static_cast<double>(loopStart));
    if (std::isfinite(into)) return {loopStart + static_cast<std::size_t>(into), false};
    return {loopStart, false};
  }
  if (target < static_cast<double>(soundFrames)) return {static_cast<std::size_t>(target), false};
  const double wrapped = std::fmod(target, static_cast<double>(soundFrames));
  if (looping && std::isfinite(wrapped)) return {static_cast<std::size_t>(wrapped), false};
  return {soundFrames, !looping};
}

bool MixerCore::loopFits(std::size_t soundFrames, std::size_t start, std::size_t end, bool pastEnd) {
  return start < end && (pastEnd || end <= soundFrames);
}

std::optional<VoiceHandle> MixerCore::play(SoundRef sound, double volume, double pan, bool paused,
                                           std::optional<std::int64_t> startFrame, bool metered,
                                           VoiceHandle handle) {
  if (!sound || sound->sampleRate() != sampleRate_) return std::nullopt;
  const auto slot = std::find_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.handle == 0; });
  if (slot == voices_.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(slot - voices_.begin());
  Voice& voice = *slot;
  voice = Voice{};
  voice.handle = handle != 0 ? handle : makeHandle();
  voice.sound = sound.get();
  voice.owner = std::move(sound);
  voice.volume = volumeOf(volume);
  voice.pan = panOf(pan);
  voice.paused = paused;
  voice.metered = metered;
  voice.startFrame = paused ? kSounding : startFrame.value_or(kSounding);
  updateGains(voice);
  voicePeaks_[index].store(0.0f, std::memory_order_relaxed);
  positions_[index].store(0, std::memory_order_relaxed);
  slotHandles_[index].store(voice.handle, std::memory_order_release);
  return voice.handle;
}

MixerCore::Voice* MixerCore::find(VoiceHandle handle) {
  if (handle == 0) return nullptr;
  for (Voice& voice : voices_) {
    if (voice.handle == handle) return voice.ended ? nullptr : &voice;
  }
  return nullptr;
}

const MixerCore::Voice* MixerCore::find(VoiceHandle handle) const {
  return const_cast<MixerCore*>(this)->find(handle);
}

bool MixerCore::isValid(VoiceHandle handle) const { return find(handle) != nullptr; }

bool MixerCore::setPause(VoiceHandle handle, bool paused, std::optional<std::int64_t> startFrame) {
  Voice* voice = find(handle);
  if (voice == nullptr) return false;
  if (voice->paused && !paused) voice->startFrame = startFrame.value_or(kSounding);
  if (paused) voice->startFrame = kSounding;
  voice->paused = paused;
  return true;
}

bool MixerCore::seek(VoiceHandle handle, double seconds) {
  Voice* voice = find(handle);
  if (voice == nullptr) return false;
  const SeekTarget target = seekTarget(voice->sound->frames(), voice->looping, seconds, sampleRate_,
                                       voice->loopStart, voice->loopEnd);
  voice->position = target.position;
  if (target.ended) voice->ended = true;
  voice->sound->hint(voice->position);  // woken by the control side, which knows of the seek first
  return true;
}

bool MixerCore::stop(VoiceHandle handle) {
  Voice* voice = find(handle);
  if (voice != nullptr) voice->ended = true;
  return voice != nullptr;
}

bool MixerCore::stopAt(VoiceHandle handle, std::int64_t frame) {
  Voice* voice = find(handle);
  if (voice != nullptr) voice->stopFrame = frame;
  return voice != nullptr;
}

bool MixerCore::setVolume(VoiceHandle handle, double volume) {
  Voice* voice = find(handle);
  if (voice == nullptr) return false;
  voice->volume = volumeOf(volume);
  updateGains(*voice);
  return true;
}

bool MixerCore::setPan(VoiceHandle handle, double pan) {
  Voice* voice = find(handle);
  if (voice == nullptr) return false;
  voice->pan = panOf(pan);
  updateGains(*voice);
  return true;
}

bool MixerCore::setLooping(VoiceHandle handle, bool looping) {
  Voice* voice = find(handle);
  if (voice != nullptr) voice->looping = looping;
  return voice != nullptr;
}

bool MixerCore::setLoopFrames(VoiceHandle handle, std::size_t start, std::size_t end, bool pastEnd) {
  Voice* voice = find(handle);
  if (voice == nullptr || !loopFits(voice->sound->frames(), start, end, pastEnd)) return false;
  voice->loopStart = start;
  voice->loopEnd = end;
  return true;
}

std::optional<VoiceInfo> MixerCore::info(VoiceHandle handle) const {
  const Voice* voice = find(handle);
  if (voice == nullptr) return std::nullopt;
  return VoiceInfo{voice->volume, voice->pan, voice->paused, voice->looping, voice->position};
}

void MixerCore::stopSound(const Sound* sound) {
  clicks_.release(sound);
  for (Voice& voice : voices_) {
    if (voice.handle != 0 && voice.sound == sound) voice.ended = true;
  }
}

void MixerCore::stopAll() {
  for (Voice& voice : voices_) {
    if (voice.handle != 0) voice.ended = true;
  }
}

std::size_t MixerCore::activeVoices() const {
  return static_cast<std::size_t>(
      std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.handle != 0 && !v.ended; }));
}

bool MixerCore::anyAdvancing() const {
  return clicks_.advancing() || std::any_of(voices_.begin(), voices_.end(), [](const Voice& v) {
           return v.handle != 0 && !v.ended && !v.paused;
         });
}

std::optional<std::size_t> MixerCore::publishedPosition(VoiceHandle handle) const {
  if (handle == 0) return std::nullopt;
  for (std::size_t slot = 0; slot < slotHandles_.size(); ++slot) {
    if (slotHandles_[slot].load(std::memory_order_acquire) == handle)
      return positions_[slot].load(std::memory_order_acquire);
  }
  return std::nullopt;
}

double MixerCore::takeVoicePeak(VoiceHandle handle) {
  if (handle == 0) return 0.0;
  // The published handles, so that the peaks can be taken while the audio thread works.
  for (std::size_t slot = 0; slot < slotHandles_.size(); ++slot) {
    if (slotHandles_[slot].load(std::memory_order_acquire) == handle)
      return voicePeaks_[slot].exchange(0.0f, std::memory_order_relaxed);
  }
  return 0.0;
}

double MixerCore::takeMasterPeak() {
  return masterPeak_.exchange(0.0f, std::memory_order_relaxed);
}

void MixerCore::updateGains(Voice& voice) {
  const PanGains gains = balance(voice.pan);
  voice.gainLeft = static_cast<float>(voice.volume * gains.left);
  voice.gainRight = static_cast<float>(voice.volume * gains.right);
  voice.panLeft = static_cast<float>(gains.left);
  voice.panRight = static_cast<float>(gains.right);
}

std::int64_t MixerCore::render(float* out, std::size_t frames) {
  const std::int64_t first = nextFrame_.load(std::memory_order_relaxed);
  // The tracks first, so that what they sum to can be measured before anything else joins.
  if (renderVoices(true, out, frames, first)) raisePeak(masterPeak_, highestMagnitude(out, 2 * frames));
  renderVoices(false, out, frames, first);
  clicks_.render(out, frames, first);  // after the master's peak: the meters never see a click
  for (std::size_t slot = 0; slot < voices_.size(); ++slot) {
    if (voices_[slot].handle != 0) positions_[slot].store(voices_[slot].position, std::memory_order_release);
  }
  nextFrame_.store(first + static_cast<std::int64_t>(frames), std::memory_order_release);
  return first;
}

bool MixerCore::skip(Voice& voice, std::int64_t frames) {
  const auto length = static_cast<std::int64_t>(voice.sound->frames());
  const auto end = voice.looping && voice.loopEnd != 0 ? static_cast<std::int64_t>(voice.loopEnd) : length;
  const auto loopStart = static_cast<std::int64_t>(voice.loopStart);
  std::int64_t position = static_cast<std::int64_t>(voice.position) + frames;
  if (position >= end) {
    if (!voice.looping || end <= loopStart) {
      voice.position = static_cast<std::size_t>(length);
      voice.ended = true;
      return false;
    }
    position = loopStart + (position - loopStart) % (end - loopStart);
  }
  voice.position = static_cast<std::size_t>(position);
  return true;
}

bool MixerCore::renderVoices(bool metered, float* out, std::size_t frames, std::int64_t firstFrame) {
  bool any = false;
  const std::int64_t now = SoundStream::nowMs();
  for (std::size_t slot = 0; slot < voices_.size(); ++slot) {
    Voice& voice = voices_[slot];
    if (voice.handle != 0 && voice.metered == metered) publish(slot, voice, now);
    if (voice.handle == 0 || voice.ended || voice.metered != metered) continue;
    // Due to end within this block (or already past its frame): it ends on that frame, also
    // while paused or still waiting for its start.
    std::size_t until = frames;
    if (voice.stopFrame != kNever && voice.stopFrame - firstFrame < static_cast<std::int64_t>(frames)) {
      until = static_cast<std::size_t>(std::max<std::int64_t>(0, voice.stopFrame - firstFrame));
      voice.ended = true;
    }
    if (voice.paused) continue;
    std::size_t offset = 0;
    if (voice.startFrame != kSounding) {
      const std::int64_t wait = voice.startFrame - firstFrame;
      if (wait >= static_cast<std::int64_t>(until)) continue;  // starts in a later block, or never
      voice.startFrame = kSounding;
      if (wait > 0) {
        offset = static_cast<std::size_t>(wait);
      } else if (wait < 0 && !skip(voice, -wait)) {
        continue;  // late, and over before now
      }
    }
    const float peak = mixVoice(voice, out + 2 * offset, until - offset);
    if (metered) raisePeak(voicePeaks_[slot], peak);
    any = true;
  }
  return any;
}

float MixerCore::mixVoice(Voice& voice, float* out, std::size_t frames) {
  const Sound& sound = *voice.sound;
  const Sound::Reading reading(sound);  // what run() gives stays while the voice mixes
  const std::size_t length = sound.frames();
  const float left = voice.gainLeft;
  const float right = voice.gainRight;
  const std::size_t end = voice.looping && voice.loopEnd != 0 ? voice.loopEnd : length;
  Sound::Peaks highest;
  std::size_t remaining = frames;
  while (remaining > 0) {
    if (voice.position >= end) {
      if (!voice.looping || end <= voice.loopStart) break;
      voice.position = voice.loopStart;
    }
    const std::size_t stretch = std::min(remaining, end - voice.position);
    if (voice.position >= length) {  // a region past the sound's end: silence, in time
      voice.position += stretch;
      out += 2 * stretch;
      remaining -= stretch;
      continue;
    }
    // A stretch not read from disk yet stays silent; the voice keeps time all the same.
    const Sound::Run run = sound.run(voice.position, std::min(stretch, length - voice.position));
    detail::mixSoundRun(sound, run, out, left, right);
    if (voice.metered) {
      const Sound::Peaks got = sound.peaks(voice.position, run.frames);
      highest = {std::max(highest.left, got.left), std::max(highest.right, got.right)};
    }
    voice.position += run.frames;
    out += 2 * run.frames;
    remaining -= run.frames;
  }
  if (voice.position >= length && !voice.looping) voice.ended = true;
  return std::max(highest.left * voice.panLeft, highest.right * voice.panRight);
}

void MixerCore::publish(std::size_t slot, const Voice& voice, std::int64_t nowMs) {
  // What a sound played from disk needs read next: where the voice stands (also while it
  // waits or is paused), and where its loop goes back to.
  const auto position = voice.ended ? -1 : static_cast<std::int64_t>(voice.position);
  const auto loopStart = voice.looping && !voice.ended ? static_cast<std::int64_t>(voice.loopStart) : -1;
  voice.sound->watch(slot, position, loopStart, nowMs);
}

void MixerCore::collectEnded(std::vector<SoundRef>& graveyard) {
  collectEnded([&](VoiceHandle, SoundRef&& sound) { graveyard.push_back(std::move(sound)); });
}

}  // namespace ostinel::audio

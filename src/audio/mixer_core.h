#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/sound.h"

namespace ostinel::audio {

// A voice as the engine sees it right now (tests and diagnostics).
struct VoiceInfo {
  double volume = 1.0;
  double pan = 0.0;
  bool paused = false;
  bool looping = false;
  std::size_t positionFrames = 0;
};

// Channel gains of the balance law the offline mixdown uses: unity at the centre, the far
// side attenuated linearly. `pan` is clamped to -1 ... +1.
struct PanGains {
  double left = 1.0;
  double right = 1.0;
};
PanGains balance(double pan);

// The voices and their mix, with no device and no thread of its own. The engine serialises
// the control calls with render(); render() never allocates, frees or blocks, so it is safe
// on the audio thread. Ended voices keep their sound referenced until collectEnded() hands
// it back on the control side: the audio thread never drops the last reference of a sound.
//
// While it mixes, render() raises the peaks the meters show: of each metered voice's signal
// after its pan (before its volume, which the controller applies, knowing the fader apart
// from the master), read from its sound's peaks for the frames it mixes, and of the sum of
// the metered voices (the mix after the master). The control side takes them without a lock
// (atomics).
class MixerCore {
 public:
  static constexpr std::size_t kMaxVoices = 128;

  explicit MixerCore(int sampleRate);

  int sampleRate() const { return sampleRate_; }

  // A new voice, or none when the sound is missing, at another rate, or every slot is busy.
  // `startAtNs` (steady clock, 0: at once) is when its first frame should be heard. A metered
  // voice (a track's) is measured for the meters and counts towards the master's peak.
  std::optional<VoiceHandle> play(SoundRef sound, double volume, double pan, bool paused,
                                  std::int64_t startAtNs = 0, bool metered = false);

  bool isValid(VoiceHandle handle) const;
  // Each returns false (and changes nothing) when the handle is not valid.
  // Resuming with `startAtNs` (steady clock) starts the voice's sound at that moment.
  bool setPause(VoiceHandle handle, bool paused, std::int64_t startAtNs = 0);
  bool seek(VoiceHandle handle, double seconds);  // below zero: the start; past the end: ends it
  bool stop(VoiceHandle handle);
  bool setVolume(VoiceHandle handle, double volume);
  bool setPan(VoiceHandle handle, double pan);
  bool setLooping(VoiceHandle handle, bool looping);
  // While looping, the voice repeats the frames [start, end) instead of the whole sound: it
  // plays on from its position to `end`, then again from `start`. False (and no change) when
  // the handle is not valid or the region is empty or past the sound's end.
  bool setLoopFrames(VoiceHandle handle, std::size_t start, std::size_t end);
  std::optional<VoiceInfo> info(VoiceHandle handle) const;
  void stopSound(const Sound* sound);  // every voice of it
  void stopAll();
  std::size_t activeVoices() const;

  // The highest peak (linear, full scale 1.0) measured since the previous call, which resets
  // it. From the control thread only; they take no lock and never wait for render(). A voice
  // that has ended, or was never metered, reads 0 once its last peak has been taken.
  double takeVoicePeak(VoiceHandle handle);
  double takeMasterPeak();

  // Adds `frames` stereo frames of every playing voice to `out` (interleaved left, right),
  // which the caller has cleared. Voices that run out end here, unless looping. The block's
  // first frame will be heard at `heardAtNs` (steady clock); a voice waiting for a later
  // moment starts inside the block at the frame that falls on it, so every start is
  // sample-accurate whatever the phase of the output buffer.
  void render(float* out, std::size_t frames, std::int64_t heardAtNs = 0);

  // Frees the slots of ended voices, appending their sounds to `graveyard` for the caller
  // to drop outside any lock.
  void collectEnded(std::vector<SoundRef>& graveyard);

 private:
  struct Voice {
    VoiceHandle handle = 0;  // 0: a free slot
    SoundRef owner;
    const Sound* sound = nullptr;
    std::size_t position = 0;
    double volume = 1.0;
    double pan = 0.0;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    float panLeft = 1.0f;  // the pan's part of the gains, for the meters
    float panRight = 1.0f;
    bool metered = false;
    bool paused = false;
    bool looping = false;
    std::size_t loopStart = 0;
    std::size_t loopEnd = 0;  // 0: the sound's end
    bool ended = false;
    std::int64_t startAtNs = 0;  // 0: sounding already
  };

  Voice* find(VoiceHandle handle);
  const Voice* find(VoiceHandle handle) const;
  static void updateGains(Voice& voice);
  // Mixes the voice into `out`; the peak of its signal after pan, or 0 when not metered.
  static float mixVoice(Voice& voice, float* out, std::size_t frames);
  // Mixes the voices that are (or are not) metered; whether any sounded.
  bool renderVoices(bool metered, float* out, std::size_t frames, std::int64_t heardAtNs);

  int sampleRate_;
  std::array<Voice, kMaxVoices> voices_{};
  std::array<std::atomic<float>, kMaxVoices> voicePeaks_{};  // by slot, raised by render()
  std::atomic<float> masterPeak_{0.0f};
};

}  // namespace ostinel::audio

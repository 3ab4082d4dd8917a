#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "audio/click_track.h"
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

// The voices and their mix, with no device and no thread of its own. Time is counted in
// frames of the output stream: frame N is the N-th frame render() has produced since the
// core was made, so a voice told to start on frame N is heard exactly N frames after the
// first, on the sound card's own clock. Every call but the peaks, the clock and the
// published voices below comes from one thread at a time: the engine makes its calls on
// the audio thread, between two blocks. render() never allocates, frees or blocks, so it is
// safe on the audio thread. Ended voices keep their sound referenced until collectEnded()
// hands it back: whoever plays a sound keeps a reference of its own until then, so the
// audio thread never drops the last one.
//
// While it mixes, render() raises the peaks the meters show: of each metered voice's signal
// after its pan (before its volume, which the controller applies, knowing the fader apart
// from the master), read from its sound's peaks for the frames it mixes, and of the sum of
// the metered voices (the mix after the master). The control side takes them without a lock
// (atomics).
//
// Besides the voices it renders the metronome's clicks (see ClickTrack), after the voices
// and outside every meter.
class MixerCore {
 public:
  static constexpr std::size_t kMaxVoices = 128;
  static_assert(kMaxVoices <= SoundStream::kCursors, "a streamed sound follows every voice slot");

  explicit MixerCore(int sampleRate);

  // A handle that no voice has had before (see play()).
  static VoiceHandle makeHandle();
  // What the control calls make of their arguments, so that a caller that keeps its own
  // picture of the voices ends up with the same values.
  static double volumeOf(double volume);
  static double panOf(double pan);
  struct SeekTarget {
    std::size_t position = 0;
    bool ended = false;
  };
  // A looping voice with a region [loopStart, loopEnd) (loopEnd 0: the whole sound) keeps a
  // target before the region's end, also past the sound's end, and wraps one beyond it into
  // the region.
  static SeekTarget seekTarget(std::size_t soundFrames, bool looping, double seconds, int sampleRate,
                               std::size_t loopStart = 0, std::size_t loopEnd = 0);
  static bool loopFits(std::size_t soundFrames, std::size_t start, std::size_t end, bool pastEnd = false);

  int sampleRate() const { return sampleRate_; }

  // A new voice, or none when the sound is missing, at another rate, or every slot is busy.
  // `startFrame` (none: the next frame rendered) is the output frame its first frame falls
  // on. A voice whose frame has already passed when it is first mixed sounds as if it had
  // started on time: the frames it missed are skipped, so it stays on the others' grid. A
  // metered voice (a track's) is measured for the meters and counts towards the master's peak.
  // `handle` (from makeHandle()) names the voice; 0: a new one.
  std::optional<VoiceHandle> play(SoundRef sound, double volume, double pan, bool paused,
                                  std::optional<std::int64_t> startFrame = std::nullopt, bool metered = false,
                                  VoiceHandle handle = 0);

  bool isValid(VoiceHandle handle) const;
  // Each returns false (and changes nothing) when the handle is not valid.
  // Resuming with `startFrame` starts the voice on that output frame (as play() does).
  bool setPause(VoiceHandle handle, bool paused, std::optional<std::int64_t> startFrame = std::nullopt);
  bool seek(VoiceHandle handle, double seconds);  // below zero: the start; past the end: ends it
  bool stop(VoiceHandle handle);
  // The voice ends on output frame `frame`: the frames before it are mixed, none from it on.
  // A frame already passed when it is applied ends the voice at once.
  bool stopAt(VoiceHandle handle, std::int64_t frame);
  bool setVolume(VoiceHandle handle, double volume);
  bool setPan(VoiceHandle handle, double pan);
  bool setLooping(VoiceHandle handle, bool looping);
  // While looping, the voice repeats the frames [start, end) instead of the whole sound: it
  // plays on from its position to `end`, then again from `start`. False (and no change) when
  // the handle is not valid or the region is empty or past the sound's end. With `pastEnd`
  // the region may reach past the sound's end (or lie wholly beyond it): its frames there are
  // silence, as a song's track that has ended is silent while the others play on.
  bool setLoopFrames(VoiceHandle handle, std::size_t start, std::size_t end, bool pastEnd = false);
  std::optional<VoiceInfo> info(VoiceHandle handle) const;
  void stopSound(const Sound* sound);  // every voice of it, and the clicks' use of it
  void stopAll();

  // The metronome's clicks (see ClickTrack); a grid starts from the next frame rendered.
  void startClicks(const ClickGrid& grid, const Sound* accent, const Sound* normal) {
    clicks_.start(grid, accent, normal, nextFrame_.load(std::memory_order_relaxed));
  }
  void changeClicks(const ClickSettings& settings) { clicks_.change(settings); }
  void stopClicks() { clicks_.stop(); }
  std::size_t activeVoices() const;
  // Whether a voice or a click is playing or waiting for its frame: while none is, the output's frames
  // may stand still without anyone hearing a difference.
  bool anyAdvancing() const;

  // The highest peak (linear, full scale 1.0) measured since the previous call, which resets
  // it. From the control thread only; they take no lock and never wait for render(). A voice
  // that has ended, or was never metered, reads 0 once its last peak has been taken.
  double takeVoicePeak(VoiceHandle handle);
  double takeMasterPeak();

  // Adds the next `frames` stereo frames of every playing voice to `out` (interleaved left,
  // right), which the caller has cleared, and answers the output frame the block begins
  // with. Voices that run out end here, unless looping. A voice waiting for a later frame
  // starts inside the block on exactly that frame.
  std::int64_t render(float* out, std::size_t frames);

  // The output frame the next render() begins with: every frame before it has been mixed.
  // Readable from any thread.
  std::int64_t nextFrame() const { return nextFrame_.load(std::memory_order_acquire); }

  // Frees the slots of ended voices, appending their sounds to `graveyard` for the caller
  // to drop outside any lock.
  void collectEnded(std::vector<SoundRef>& graveyard);
  // The same, handing each ended voice's handle and sound to `take(handle, sound&&)`.
  template <typename Take>
  void collectEnded(Take&& take) {
    for (std::size_t slot = 0; slot < voices_.size(); ++slot) {
      Voice& voice = voices_[slot];
      if (voice.handle == 0 || !voice.ended) continue;
      take(voice.handle, std::move(voice.owner));
      slotHandles_[slot].store(0, std::memory_order_release);
      voice = Voice{};
    }
  }

  // The play position of a voice as the last render() left it; none when the voice is not
  // in a slot (not started yet, or collected). Any thread: a caller that has not seen its
  // seek applied yet must answer from its own picture.
  std::optional<std::size_t> publishedPosition(VoiceHandle handle) const;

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
    std::int64_t startFrame = kSounding;
    std::int64_t stopFrame = kNever;
  };
  static constexpr std::int64_t kSounding = std::numeric_limits<std::int64_t>::min();
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  Voice* find(VoiceHandle handle);
  const Voice* find(VoiceHandle handle) const;
  static void updateGains(Voice& voice);
  // Mixes the voice into `out`; the peak of its signal after pan, or 0 when not metered.
  static float mixVoice(Voice& voice, float* out, std::size_t frames);
  // Mixes the voices that are (or are not) metered; whether any sounded.
  bool renderVoices(bool metered, float* out, std::size_t frames, std::int64_t firstFrame);
  static bool skip(Voice& voice, std::int64_t frames);  // false: it ran out meanwhile
  // Tells the voice's sound where the voice stands, for its disk reader.
  static void publish(std::size_t slot, const Voice& voice, std::int64_t nowMs);

  int sampleRate_;
  std::array<Voice, kMaxVoices> voices_{};
  ClickTrack clicks_;
  std::array<std::atomic<float>, kMaxVoices> voicePeaks_{};  // by slot, raised by render()
  // By slot, for the other threads: the handle in it (0: free) and its position.
  std::array<std::atomic<VoiceHandle>, kMaxVoices> slotHandles_{};
  std::array<std::atomic<std::size_t>, kMaxVoices> positions_{};
  std::atomic<float> masterPeak_{0.0f};
  std::atomic<std::int64_t> nextFrame_{0};  // written by render() only
};

}  // namespace ostinel::audio

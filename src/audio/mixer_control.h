#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "audio/mixer_core.h"
#include "audio/spsc_queue.h"

namespace ostinel::audio {

// The voices of a MixerCore driven from a control thread while the audio thread renders,
// without a lock between them. The control calls are queued and the audio thread applies
// them at the start of its next block (a start frame travels with its call, so a voice still
// starts on its exact frame). Ended voices come back on a second queue with their sounds,
// which this side drops. What the control side asks is answered from its own picture of the
// voices, so a question right after a call sees that call's effect, plus what the audio
// thread publishes (positions, voices that ran out).
//
// Control calls come from one thread; render() from one audio thread at a time.
class MixerControl {
 public:
  // `wake` is called after a change was queued, for an output that rests while nothing plays.
  explicit MixerControl(int sampleRate, std::function<void()> wake = {});
  MixerControl(const MixerControl&) = delete;
  MixerControl& operator=(const MixerControl&) = delete;

  // As MixerCore's, but the answers come from the control side's picture. play() answers none
  // for a sound at another rate or when every voice is in use. The changes throw
  // std::runtime_error when the audio thread has not made room for them within a second.
  std::optional<VoiceHandle> play(const SoundRef& sound, double volume, double pan, bool paused,
                                  std::optional<std::int64_t> startFrame, bool metered);
  bool isValid(VoiceHandle handle);
  void setPause(VoiceHandle handle, bool paused, std::optional<std::int64_t> startFrame);
  void seek(VoiceHandle handle, double seconds);
  void stop(VoiceHandle handle);
  void stopAt(VoiceHandle handle, std::int64_t frame);
  void setVolume(VoiceHandle handle, double volume);
  void setPan(VoiceHandle handle, double pan);
  void setLooping(VoiceHandle handle, bool looping);
  bool setLoopFrames(VoiceHandle handle, std::size_t start, std::size_t end, bool pastEnd = false);
  std::optional<VoiceInfo> info(VoiceHandle handle);
  // Stops every voice of the sound and waits (briefly) until the audio thread has handed them back.
  void stopSound(const Sound* sound);
  // The metronome's clicks (see ClickTrack). The sounds are kept here for as long as the
  // audio thread may use them; a grid with other sounds replaces them. Throw as the changes do.
  void startClicks(const ClickGrid& grid, const SoundRef& accent, const SoundRef& normal);
  void changeClicks(const ClickSettings& settings);
  void stopClicks();
  double takeVoicePeak(VoiceHandle handle) { return core_.takeVoicePeak(handle); }
  double takeMasterPeak() { return core_.takeMasterPeak(); }
  std::int64_t nextFrame() const { return core_.nextFrame(); }

  // The audio thread: applies the queued changes, mixes a block (see MixerCore::render) and
  // sends the ended voices back.
  std::int64_t render(float* stereo, std::size_t frames);
  // Audio thread: whether the output may stop rendering until woken (nothing plays or waits
  // for its frame, and no change is queued).
  bool idle() const;

 private:
  enum class Kind : std::uint8_t {
    play,
    pause,
    seek,
    stop,
    stopAt,
    volume,
    pan,
    looping,
    loopFrames,
    clicksStart,
    clicksChange,
    clicksStop,
    clicksRelease
  };
  struct Command {
    Kind kind = Kind::stop;
    VoiceHandle handle = 0;
    SoundRef sound;      // play: a reference of the queue's own, moved into the voice
    double value = 0.0;  // volume, pan or seconds
    double pan = 0.0;    // play
    bool flag = false;   // play, pause: paused; looping: looping; loopFrames: past the end
    bool metered = false;
    std::optional<std::int64_t> startFrame;  // stopAt: the frame it ends on
    std::size_t start = 0;
    std::size_t end = 0;
    ClickGrid clicks;               // clicksStart; clicksChange: its settings
    const Sound* accent = nullptr;  // clicksStart; clicksRelease: the sound let go of
    const Sound* normal = nullptr;
    std::uint64_t seq = 0;
  };
  // A click sound let go of: dropped once the audio thread has applied change `seq`.
  struct RetiredClick {
    SoundRef sound;
    std::uint64_t seq = 0;
  };
  struct Ended {
    VoiceHandle handle = 0;
    SoundRef sound;  // dropped here, never on the audio thread
  };
  // The control side's picture of a voice, kept until the audio thread hands it back.
  struct Shadow {
    SoundRef sound;
    double volume = 1.0;
    double pan = 0.0;
    bool paused = false;
    bool looping = false;
    bool ended = false;
    std::size_t position = 0;  // as the control side last set it, until `positionSeq` is applied
    std::uint64_t positionSeq = 0;
    std::size_t loopStart = 0;  // the region a looping voice repeats (loopEnd 0: the whole sound)
    std::size_t loopEnd = 0;
  };
  // Sized so that room runs out only when the audio thread has stalled: a block takes every
  // change queued before it. The ended queue holds at most one entry per slot.
  static constexpr std::size_t kCommands = 1024;
  static constexpr std::size_t kEnded = 256;
  static_assert(kEnded >= MixerCore::kMaxVoices);

  Shadow* valid(VoiceHandle handle);
  std::uint64_t send(Command command);  // answers its sequence number
  void apply(Command& command);
  void collectEnded();
  void retireClick(SoundRef& sound, std::uint64_t seq);
  bool clickHeld(const Sound* sound) const;
  bool waitFor(const std::function<bool()>& done);

  MixerCore core_;  // its voices belong to the audio thread
  std::function<void()> wake_;
  SpscQueue<Command, kCommands> commands_;
  SpscQueue<Ended, kEnded> ended_;
  std::atomic<std::uint64_t> applied_{0};  // the last change the audio thread has mixed with
  std::uint64_t sent_ = 0;
  std::unordered_map<VoiceHandle, Shadow> voices_;  // control side
  SoundRef clickAccent_;  // control side: the clicks' sounds the audio thread may use
  SoundRef clickNormal_;
  std::vector<RetiredClick> retiredClicks_;
};

}  // namespace ostinel::audio

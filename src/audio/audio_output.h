#pragma once

#include <QFuture>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/audio_io.h"
#include "audio/input_tap.h"
#include "audio/timing_estimate.h"

namespace ostinel::audio {

// The engine's way to the sound card: one back end (see AudioIo) calls the mix on its
// real-time thread, block by block. When no device opens, a clock still runs the mix in real
// time and throws the result away, so voices start, advance and end exactly as they would
// with sound.
//
// Moving to another device never stops the mix: the new device is opened on a thread of its
// own while the current one plays on, and the mix passes from one to the other between two
// blocks. What the old device still holds plays out there, the new one goes on from the next
// frame, so no voice is restarted or loses its place. The output's frames run on unbroken;
// only their timing starts a new epoch.
//
// While the mix may rest (nothing to play, see the constructor) the back end stops asking for
// blocks until woken: the frames stand still and the audio thread sleeps. Waking resumes from
// the next frame; its timing then starts a new epoch.
class AudioOutput {
 public:
  // Called on the audio thread with a cleared, interleaved stereo buffer; answers the output
  // frame (see MixerCore) the block begins with. Never called from two threads at once.
  using Render = std::function<std::int64_t(float* stereo, std::size_t frames)>;

  // When output frame F is heard: at originNs + F / rate on the steady clock, from the sound
  // server's own account of its latency. `epoch` changes whenever that relation breaks
  // (another device, the device ran dry, a rest), and `fromFrame` is the first frame the new
  // one holds for; none while it is not known yet or the output is silent.
  using Timing = TimingEstimate::Timing;

  struct Opened {
    bool onDevice = false;
    QString detail;  // the device's name, or why none could be used
  };

  // What to open: the back end, the server's name for the device (empty: its default) and
  // the name the musician knows it by. A silent target plays without sound.
  struct Target {
    AudioIo::Kind kind = AudioIo::Kind::silent;
    QString device;
    QString description;
  };
  using Factory = std::function<std::unique_ptr<AudioIo>(AudioIo::Kind kind, const AudioIo::Config& config)>;
  static std::unique_ptr<AudioIo> makeIo(AudioIo::Kind kind, const AudioIo::Config& config);

  // Asked on the audio thread after every block: whether the device may rest from now on.
  using MayRest = std::function<bool()>;

  AudioOutput(int sampleRate, Render render, MayRest mayRest = {}, Factory factory = &AudioOutput::makeIo);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Where what a duplex back end captures goes, numbered on the output's frames (see
  // InputTap). Set before start(); it outlives the output.
  void setInputTap(InputTap* tap) { tap_ = tap; }
  // For a duplex back end: the input frame captured as output frame F is heard is
  // F + this (the capture and playback latencies the server reports). None otherwise. Any
  // thread.
  std::optional<std::int64_t> inputOffsetFrames() const;

  // How much the device holds ahead, for the devices opened from now on.
  // Read by the opening thread, so it may change while a device opens.
  void setBufferFrames(std::size_t frames) { bufferFrames_.store(frames); }
  std::size_t bufferFrames() const { return bufferFrames_.load(); }

  // Plays on `target`. `route` is the caller's name for the choice, reported back by route().
  // The first call starts the mix, also when the device does not open (then silently). A
  // later call moves the mix once the device is open; if it does not open, nothing changes.
  // The answer arrives from the opening thread.
  QFuture<Opened> start(const Target& target, int route = 0);
  void stop();
  bool running() const { return !runners_.empty(); }
  bool onDevice() const;  // false once the device has failed
  // The choice in force: the newest one not refused (it may still be opening).
  int route() const;
  Target target() const;
  // The back end playing now (silent while none).
  AudioIo::Kind kind() const;
  // Frames handed to the device that it has not played yet (0 while silent).
  std::int64_t queuedFrames() const { return queuedFrames_.load(std::memory_order_relaxed); }
  std::optional<Timing> timing() const;  // any thread
  // Ends a rest (any thread, never waits): call it after anything that may end the mix's
  // idleness, so that the device plays again within a moment.
  void wake() const;
  bool resting() const { return suspended_.load(); }  // the device is resting

 private:
  struct Runner;
  void open(Runner& runner, bool mustPlay);
  void takeOver(Runner& runner);
  bool renderIfOwner(Runner& runner, const float* input, float* mix, std::size_t frames, const CycleTiming& timing);
  bool mayRestNow(Runner& runner);
  void reap();
  const Runner* current() const;
  const Runner* owner() const;

  int sampleRate_;
  Render render_;
  MayRest mayRest_;
  Factory factory_;
  std::atomic<std::size_t> bufferFrames_{1024};
  InputTap* tap_ = nullptr;
  // A block this long with nothing to play lets the last sound play out before the rest.
  static constexpr int kRestAfterBlocks = 64;
  std::atomic<bool> suspended_{false};
  std::vector<std::unique_ptr<Runner>> runners_;  // oldest first; touched by the control thread only
  int nextId_ = 1;
  std::atomic<int> owner_{0};      // the runner that may render
  std::atomic<int> rendering_{0};  // runners inside a render (or about to check whether they may)
  std::atomic<std::int64_t> ownedSinceNs_{0};
  std::atomic<AudioIo*> wakeable_{nullptr};  // the owner's back end, for wake() from any thread
  std::atomic<std::int64_t> queuedFrames_{0};
  std::atomic<std::int64_t> inputOffset_{-1};  // below zero: the owner captures nothing
  TimingEstimate timing_;  // touched only by the runner that owns the mix, inside its render
};

}  // namespace ostinel::audio

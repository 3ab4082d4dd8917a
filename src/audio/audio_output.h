#pragma once

#include <QAudioDevice>
#include <QFuture>
#include <QString>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <vector>

#include "audio/timing_estimate.h"

class QAudioSink;
class QIODevice;

namespace ostinel::audio {

// The engine's audio thread. It owns a QAudioSink in push mode and keeps it fed with small
// blocks (256 frames, about 6 ms; the sink holds about four of them). When no device opens,
// the thread still runs the mix in real time and throws the result away, so voices start,
// advance and end exactly as they would with sound.
//
// Moving to another device never stops the mix: the new device is opened on a thread of its
// own while the current one plays on, and the mix passes from one to the other between two
// blocks. What the old device still holds plays out there, the new one goes on from the next
// frame, so no voice is restarted or loses its place and the gap is at most one buffer. The
// output's frames run on unbroken; only their timing starts a new epoch.
//
// While the mix may rest (nothing to play, see the constructor) the device is suspended and
// the thread sleeps until woken: no block is rendered, so the frames stand still, and the
// sound server's client has nothing to do. Waking resumes the device from the next frame;
// its timing then starts a new epoch, as after an underrun.
class AudioOutput {
 public:
  static constexpr std::size_t kBlockFrames = 256;
  static constexpr std::size_t kBufferBlocks = 8;

  // Called on an audio thread with a cleared, interleaved stereo buffer; answers the output
  // frame (see MixerCore) the block begins with. Never called from two threads at once.
  using Render = std::function<std::int64_t(float* stereo, std::size_t frames)>;

  // When output frame F is heard: at originNs + F / rate on the steady clock, measured from
  // the device's fill level (see TimingEstimate). `epoch` changes whenever that relation
  // breaks (another device, an underrun, a gap), and `fromFrame` is the first frame the new
  // one holds for; none while it is not known yet or the output is silent.
  using Timing = TimingEstimate::Timing;

  struct Opened {
    bool onDevice = false;
    QString detail;  // the device's name, or why none could be used
  };

  // Asked on the audio thread after every block: whether the device may rest from now on.
  using MayRest = std::function<bool()>;

  AudioOutput(int sampleRate, Render render, MayRest mayRest = {});
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Plays on `device` (a null device: silently). `route` is the caller's name for the
  // choice, reported back by route(). The first call starts the mix, also when the device
  // does not open (then silently). A later call moves the mix once the device is open; if it
  // does not open, nothing changes. The answer arrives from the audio thread.
  QFuture<Opened> start(const QAudioDevice& device, int route = 0);
  void stop();
  bool running() const { return !runners_.empty(); }
  bool onDevice() const;  // false once the device has failed
  // The choice in force: the newest one not refused (it may still be opening).
  int route() const;
  QAudioDevice device() const;
  // Frames handed to the device that it has not played yet (0 while silent).
  std::int64_t queuedFrames() const { return queuedFrames_.load(std::memory_order_relaxed); }
  std::optional<Timing> timing() const;  // any thread
  // Ends a rest (any thread, never waits): call it after anything that may end the mix's
  // idleness, so that the device plays again within a moment.
  void wake() const;
  bool resting() const { return suspended_.load(); }  // the device is suspended

 private:
  struct Runner;
  void run(Runner& runner, bool mustPlay);
  bool takeOver(Runner& runner);
  // What the device held when a block was handed to it.
  struct Queued {
    std::int64_t frames = 0;
    bool drained = false;  // it had run dry before this block's batch
  };
  // Renders a block if `runner` owns the mix; with `queued` it also notes when the block will
  // be heard, and `underrun` starts the timing afresh.
  bool renderIfOwner(Runner& runner, float* mix, std::optional<Queued> queued = std::nullopt,
                     bool underrun = false);
  bool feedDevice(Runner& runner, QAudioSink& sink, QIODevice& io);  // false: the device failed
  void renderSilently(Runner& runner);
  // Suspends the device until the mix may no longer rest; false when it could not rest after all.
  bool rest(Runner& runner, QAudioSink& sink);
  bool mayRestNow(Runner& runner);
  void reap();
  const Runner* current() const;

  int sampleRate_;
  Render render_;
  MayRest mayRest_;
  // A block this long with nothing to play lets the last sound play out before the rest.
  static constexpr int kRestAfterBlocks = 64;
  mutable std::atomic<bool> resting_{false};  // about to sleep, or asleep: a wake must release
  std::atomic<bool> suspended_{false};
  mutable std::counting_semaphore<> wakeUp_{0};
  std::vector<std::unique_ptr<Runner>> runners_;  // oldest first; touched by the control thread only
  int nextId_ = 1;
  std::atomic<int> owner_{0};      // the runner that may render
  std::atomic<int> rendering_{0};  // runners inside a render (or about to check whether they may)
  std::atomic<std::int64_t> queuedFrames_{0};
  TimingEstimate timing_;  // touched only by the runner that owns the mix, inside its render
};

}  // namespace ostinel::audio

#pragma once

#include <QAudioDevice>
#include <QFuture>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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
// frame, so no voice is restarted or loses its place and the gap is at most one buffer.
class AudioOutput {
 public:
  static constexpr std::size_t kBlockFrames = 256;
  static constexpr std::size_t kBufferBlocks = 4;

  // Called on an audio thread with a cleared, interleaved stereo buffer whose first frame
  // will be heard at `heardAtNs` (steady clock). Never called from two threads at once.
  using Render = std::function<void(float* stereo, std::size_t frames, std::int64_t heardAtNs)>;

  // How far ahead of "now" a voice that starts is scheduled: more than the sink ever holds
  // queued, so every start waits the same time whatever the buffer's fill level happens to
  // be, and takes recorded over playback line up run after run.
  static constexpr std::int64_t kStartLeadNs = 35'000'000;

  // The steady clock the render times are on.
  static std::int64_t nowNs();

  struct Opened {
    bool onDevice = false;
    QString detail;  // the device's name, or why none could be used
  };

  AudioOutput(int sampleRate, Render render);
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

 private:
  struct Runner;
  void run(Runner& runner, bool mustPlay);
  bool takeOver(Runner& runner);
  bool renderIfOwner(Runner& runner, float* mix, std::int64_t heardAtNs);
  bool feedDevice(Runner& runner, QAudioSink& sink, QIODevice& io);  // false: the device failed
  void renderSilently(Runner& runner);
  void reap();
  const Runner* current() const;

  int sampleRate_;
  Render render_;
  std::vector<std::unique_ptr<Runner>> runners_;  // oldest first; touched by the control thread only
  int nextId_ = 1;
  std::atomic<int> owner_{0};      // the runner that may render
  std::atomic<int> rendering_{0};  // runners inside a render (or about to check whether they may)
};

}  // namespace ostinel::audio

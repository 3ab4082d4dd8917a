#pragma once

#include <QAudioDevice>
#include <QString>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAudioSink;
class QIODevice;
class QThread;

namespace ostinel::audio {

// The engine's dedicated audio thread. It owns a QAudioSink in push mode and keeps it fed
// with small blocks (256 frames, about 6 ms; the sink holds about four of them). When no
// device opens, the thread still runs the mix in real time and throws the result away, so
// voices start, advance and end exactly as they would with sound.
class AudioOutput {
 public:
  static constexpr std::size_t kBlockFrames = 256;
  static constexpr std::size_t kBufferBlocks = 4;

  // Called on the audio thread with a cleared, interleaved stereo buffer; answers the output
  // frame (see MixerCore) the block begins with.
  using Render = std::function<std::int64_t(float* stereo, std::size_t frames)>;

  // When the output's frame 0 would have been heard (steady clock, ns), as the device's fill
  // level tells it, the median over a second of blocks (a block the thread was late for
  // does not move it): frame F is heard at originNs + F / rate.
  // `epoch` changes whenever that relation breaks (another device, an underrun); none while
  // it is not known yet or the output is silent.
  struct Timing {
    std::int64_t originNs = 0;
    std::uint64_t epoch = 0;
  };

  struct Opened {
    bool onDevice = false;
    QString detail;  // the device's name, or why none could be used
  };

  AudioOutput(int sampleRate, Render render);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Starts the thread on `device` (a null device: silent), once the sink is open or given up.
  Opened start(const QAudioDevice& device);
  void stop();
  bool running() const { return thread_ != nullptr; }
  bool onDevice() const { return onDevice_; }  // false once the device has failed
  // Frames handed to the device that it has not played yet (0 while silent).
  std::int64_t queuedFrames() const { return queuedFrames_.load(std::memory_order_relaxed); }
  std::optional<Timing> timing() const;  // any thread

 private:
  void run(const QAudioDevice& device, Opened& opened, std::atomic<bool>& ready);
  bool feedDevice(QAudioSink& sink, QIODevice& io);  // false: the device failed
  void renderSilently();
  std::int64_t renderBlock(float* mix);
  void restartTiming();
  void noteTiming(std::int64_t candidateNs);

  int sampleRate_;
  Render render_;
  std::unique_ptr<QThread> thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> onDevice_{false};
  std::atomic<std::int64_t> queuedFrames_{0};
  // The timing, written by the audio thread: a window of candidates, and the median of the
  // last whole one, published with its epoch.
  static constexpr int kTimingWindowBlocks = 172;  // about a second
  std::array<std::int64_t, kTimingWindowBlocks> window_{};
  std::array<std::int64_t, kTimingWindowBlocks> sorted_{};
  int windowBlocks_ = 0;
  bool windowFilled_ = false;  // a whole window since the epoch began
  std::atomic<std::int64_t> originNs_{0};
  std::atomic<std::uint64_t> epoch_{0};
  std::atomic<bool> timingKnown_{false};
};

}  // namespace ostinel::audio

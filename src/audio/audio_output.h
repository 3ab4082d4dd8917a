#pragma once

#include <QAudioDevice>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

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

  // Called on the audio thread with a cleared, interleaved stereo buffer whose first frame
  // will be heard at `heardAtNs` (steady clock).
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

  // Starts the thread on `device` (a null device: silent), once the sink is open or given up.
  Opened start(const QAudioDevice& device);
  void stop();
  bool running() const { return thread_ != nullptr; }
  bool onDevice() const { return onDevice_; }  // false once the device has failed

 private:
  void run(const QAudioDevice& device, Opened& opened, std::atomic<bool>& ready);
  bool feedDevice(QAudioSink& sink, QIODevice& io);  // false: the device failed
  void renderSilently();
  void renderBlock(float* mix, std::int64_t heardAtNs);

  int sampleRate_;
  Render render_;
  std::unique_ptr<QThread> thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> onDevice_{false};
};

}  // namespace ostinel::audio

#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "audio/mixer_control.h"
#include "audio/mixer_core.h"
#include "audio/output_device.h"
#include "audio/output_reconnect.h"

namespace ostinel::audio {

// Ostinel's audio engine: sounds decoded fully into memory, mixed on a dedicated audio
// thread into the output device. Every operation is called from one control thread (the
// event loop); the audio thread only renders, and never waits for the control thread: the
// changes reach it through a queue (see MixerControl). While nothing plays and nobody
// watches the output's clock, the output rests and costs nothing. Failures are thrown as
// std::runtime_error with a text the callers log.
class Engine {
 public:
  static constexpr const char* kName = "OstinelAudio";  // how the logs call it
  static constexpr int kSampleRate = dsp::kMixRate;
  static constexpr int kSystemDefault = OutputDevice::kSystemDefault;

  struct Options {
    bool useDevice = true;     // false: always the silent render (tests, tools)
    bool restWhenIdle = true;  // false: the device plays silence while idle (for comparison)
    // The sound server's API: none picks JACK whenever a JACK server answers, else PulseAudio.
    std::optional<AudioIo::Kind> backend = std::nullopt;
    std::size_t bufferFrames = kDefaultBufferFrames;  // how much the device holds ahead
  };
  // The smallest buffer that played without a dropout on a busy two-core machine.
  static constexpr std::size_t kDefaultBufferFrames = 1024;
  // The buffers offered; any other size is clamped into this range.
  static constexpr std::size_t kMinBufferFrames = 64;
  static constexpr std::size_t kMaxBufferFrames = 2048;

  // The process-wide engine.
  static Engine& instance();

  explicit Engine(Options options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts the mix on the system default output of the back end chosen (see Options); with no
  // usable device it renders silently and logs why. Starting a running engine changes nothing.
  void init();
  void deinit();  // stops every voice and lets go of every sound
  bool isRunning() const;
  void requireRunning() const;  // throws when not running
  bool isOnDevice() const;      // false while it renders silently
  // The back end in use ("JACK", "PulseAudio"; silent: "none") and the device's latency.
  AudioIo::Kind backend() const;
  std::int64_t outputLatencyFrames() const;
  // The back end (none: automatic, see Options) and the buffer size (clamped), chosen while
  // the program runs. Before init() they only set the options. While running, the output
  // reopens on the new choice as changeDevice does, so voices go on: on the device in use, or,
  // when the back end changes, on the new one's system default (its device ids mean nothing
  // to the other). The answer arrives once it plays, or says why not (then the output in use
  // plays on); none when there is nothing to reopen (not running, or never on a device).
  std::optional<QFuture<AudioOutput::Opened>> setBackend(std::optional<AudioIo::Kind> backend);
  std::optional<QFuture<AudioOutput::Opened>> setBufferFrames(std::size_t frames);
  const Options& options() const { return options_; }
  // The device is suspended because nothing plays and nobody watches the clock (see above).
  bool isResting() const;

  // Device ids stay the same for the life of the process, whatever comes and goes.
  std::vector<OutputDevice> listPlaybackDevices() const;
  // Moves the mix to the output `id`, or to the system's default output (kSystemDefault),
  // which it then follows. Voices go on where they are; the answer arrives once the device
  // plays, or says why it could not (then nothing changed). Throws for an unknown id.
  QFuture<AudioOutput::Opened> changeDevice(int id);
  // The output chosen: a device id, or kSystemDefault.
  int currentDevice() const;
  // After the system's outputs changed: a mix that follows the system default moves to the
  // new default, and a mix whose device has gone moves to the default and follows it from
  // then on. Answers the name of the device that was in use and is gone, if one is. A mix
  // whose device failed (the sound server went away) is reopened, on the device chosen or the
  // default, again and again until it plays (see OutputReconnect).
  std::optional<QString> followOutputs();

  SoundRef loadFile(const QString& path) const;
  // The decoding behind loadFile, which needs no engine: safe on any thread.
  static SoundRef loadSound(const QString& path);
  SoundRef loadMemory(std::span<const std::uint8_t> bytes, const std::string& name) const;
  double length(const SoundRef& sound) const;  // seconds
  void release(const SoundRef& sound);         // stops its voices; the memory goes with the last holder

  // The output stream's clock, in frames (see MixerCore): the frame the audio thread renders
  // next, which is the earliest a voice can start on; and how many frames before it are
  // still waiting in the device, so that the frame being heard now is the difference. Both
  // 0 while not running. Lock-free. Asking wakes a resting output, so that the frames run on
  // while someone counts them.
  std::int64_t nextFrame() const;
  std::int64_t queuedFrames() const;
  // When output frame 0 is heard on the steady clock (see AudioOutput::Timing), for relating
  // the input's frames to the output's; none while unknown or silent. Any thread.
  std::optional<AudioOutput::Timing> outputTiming() const;

  // What a duplex back end (JACK) captures in the cycles it plays, numbered on the output's
  // frames; its one reader takes it from any thread. Null while not running.
  InputTap* inputTap() { return inputTap_.get(); }
  // While the back end captures in the same cycles as it plays: the input frame captured as
  // output frame F is heard is F + this, from the server's own latencies. None otherwise.
  std::optional<std::int64_t> inputOffsetFrames() const;

  // A voice that starts unpaused is heard from output frame `startFrame`, or from the next
  // frame rendered. A metered voice (a track's) is measured for the meters (see MixerCore).
  VoiceHandle play(const SoundRef& sound, double volume, double pan, bool paused,
                   std::optional<std::int64_t> startFrame = std::nullopt, bool metered = false);
  bool isValidVoiceHandle(VoiceHandle handle) const;
  void setPause(VoiceHandle handle, bool paused, std::optional<std::int64_t> startFrame = std::nullopt);
  void seek(VoiceHandle handle, double seconds);
  void stop(VoiceHandle handle);
  // Ends the voice on output frame `frame` (see MixerCore::stopAt).
  void stopAt(VoiceHandle handle, std::int64_t frame);
  void setVolume(VoiceHandle handle, double volume);
  void setPan(VoiceHandle handle, double pan);
  void setLooping(VoiceHandle handle, bool looping);
  // Looping repeats only the frames [start, end); false when the region does not fit the sound
  // (with `pastEnd` it may reach past the sound's end, silent there: see MixerCore).
  bool setLoopFrames(VoiceHandle handle, std::size_t start, std::size_t end, bool pastEnd = false);
  std::optional<VoiceInfo> voiceInfo(VoiceHandle handle) const;
  // The metronome's clicks, rendered on the audio thread on their beats' frames (see
  // MixerControl::startClicks and ClickTrack).
  void startClicks(const ClickGrid& grid, const SoundRef& accent, const SoundRef& normal);
  void changeClicks(const ClickSettings& settings);
  void stopClicks();
  // The meters' peaks since the previous call (see MixerCore); 0 while not running. They take
  // no lock: the audio thread is never kept waiting by the meters.
  double takeVoicePeak(VoiceHandle handle);
  double takeMasterPeak();

 private:
  std::int64_t render(float* stereo, std::size_t frames);
  bool mayRest() const;  // audio thread
  void noteClockWatched() const;
  MixerControl& mixer() const;  // throws when not running
  std::optional<QFuture<AudioOutput::Opened>> reopenOutput();
  std::optional<QFuture<AudioOutput::Opened>> reopenOnOptions();
  // The outputs the back end offers, with the one that stands for its default first when
  // the server names none.
  struct Listed {
    QByteArray id;
    QString name;
    bool isDefault = false;
  };
  std::vector<Listed> listOutputs() const;
  std::optional<Listed> defaultOutput() const;
  AudioOutput::Target targetOf(const std::optional<Listed>& output) const;
  int idOf(const QByteArray& systemId) const;

  Options options_;
  AudioIo::Kind kind_ = AudioIo::Kind::silent;  // chosen at init
  std::unique_ptr<MixerControl> mixer_;
  std::atomic<MixerControl*> clock_{nullptr};  // mixer_, for the audio thread and the clock readers
  // When someone last asked for the output's clock (steady ns): while they do, it runs.
  mutable std::atomic<std::int64_t> clockWatchedNs_{0};
  std::unique_ptr<InputTap> inputTap_;
  std::unique_ptr<AudioOutput> output_;
  std::unique_ptr<OutputReconnect> reconnect_;
  std::atomic<const AudioOutput*> timingSource_{nullptr};  // output_, for other threads
  mutable std::vector<QByteArray> knownDevices_;           // a device's id is its place here
};

}  // namespace ostinel::audio

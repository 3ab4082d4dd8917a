#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ostinel::audio {

// What a back end knows of when a block will be heard, told with the block itself.
struct CycleTiming {
  // When the block's first frame is heard on the steady clock (ns); none when not known.
  std::optional<std::int64_t> heardAtNs;
  // Frames handed over before this block that are still to be heard.
  std::int64_t queuedFrames = 0;
  // With input captured in the same cycle: how long before the cycle it was heard at the
  // input (the capture latency), so that input frame F + queuedFrames + this was heard as
  // output frame F was.
  std::int64_t inputLatencyFrames = 0;
  // What was heard before this block was not what was rendered before it (the device ran
  // dry, the server skipped): the relation of frames to time starts afresh.
  bool broken = false;
};

// The side that renders: called by a back end on its real-time thread, one call at a time.
class IoClient {
 public:
  virtual ~IoClient() = default;
  // Fills `stereo` (interleaved, cleared) with `frames` frames. `input` holds what was captured
  // in the same cycle (interleaved stereo, as many frames), or is null when the back end
  // captures nothing. False: nothing was rendered (the mix rests or belongs to another
  // device); the back end plays silence.
  virtual bool process(const float* input, float* stereo, std::size_t frames, const CycleTiming& timing) noexcept = 0;
  // Asked between blocks: whether the back end may stop calling process() until wake().
  virtual bool mayRest() noexcept = 0;
};

// One way to the sound card: the sound server's own API (JACK, PulseAudio), or a clock that
// renders without sound. It calls its client on a thread that never waits for anything but
// the device's next period: no event loop, lock, allocation or system call inside process().
class AudioIo {
 public:
  enum class Kind { jack, pulse, silent };
  struct Config {
    QString device;       // the server's name for the output; empty: its default
    QString description;  // how the musician knows it, for messages
    int sampleRate = 44100;
    std::size_t bufferFrames = 1024;  // how much the device holds ahead (latency)
    QString clientName = QStringLiteral("Ostinel");
  };

  virtual ~AudioIo() = default;
  virtual Kind kind() const = 0;
  // Opens the device and starts calling `client`. Throws std::runtime_error with the reason.
  virtual void start(IoClient& client) = 0;
  // After it returns, process() is not called any more. Idempotent.
  virtual void stop() = 0;
  // The device or its server went away; rendering goes on silently in real time.
  virtual bool failed() const = 0;
  // The device's name, as the server gives it.
  virtual QString deviceName() const = 0;
  // Ends a rest (see IoClient::mayRest); any thread, never waits.
  virtual void wake() = 0;
  // Frames between the one being rendered and the one being heard: the output latency.
  virtual std::int64_t latencyFrames() const = 0;
};

const char* kindName(AudioIo::Kind kind);  // "JACK", "PulseAudio", "none"

std::unique_ptr<AudioIo> makeSilentIo(const AudioIo::Config& config);
std::unique_ptr<AudioIo> makePulseIo(const AudioIo::Config& config);
// None when no JACK server is reachable (none is ever started for it).
std::unique_ptr<AudioIo> makeJackIo(const AudioIo::Config& config);

}  // namespace ostinel::audio

#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ostinel::recorder {

// An audio input as the capture facility names it. The id is what `Capture::start` accepts
// and stays the same for the life of the process.
struct InputDevice {
  QString id;
  QString label;
  bool operator==(const InputDevice&) const = default;
};

// Why a take stopped by itself before anyone asked it to.
struct CaptureFault {
  bool diskFull = false;  // the disk is out of space (or over the user's quota)
  QString reason;         // as the system words it
};

// When the playback's output frame 0 is heard on the steady clock (ns), and a number that
// changes whenever that relation breaks (another output device, an output underrun), with
// the first output frame the new relation holds for. The capture relates its own frames to the
// output's through it, once per input stream and again after each break.
struct OutputTiming {
  std::int64_t originNs = 0;
  std::uint64_t epoch = 0;
  std::int64_t fromFrame = 0;
  std::int64_t settledFrame = 0;   // a break before this frame would be known by now
  std::int64_t suspectFrame = -1;  // the latest frame that may follow a break
};
// Asked from the capture thread; none while the output's timing is not known.
using OutputClock = std::function<std::optional<OutputTiming>()>;

// Input captured by the output's own audio thread in the same cycles as it plays (a duplex
// back end, such as JACK): every frame in order, numbered on the output's frames, so that a
// take lines up with the output by the server's latencies alone.
class DuplexInput {
 public:
  virtual ~DuplexInput() = default;
  // The input frame captured as output frame F is heard is F + this; none while the output
  // captures nothing (another back end, or its server has gone).
  virtual std::optional<std::int64_t> offsetFrames() const = 0;
  // The next block captured (16-bit stereo frames) and the output frame its first frame is
  // numbered with; false when none is waiting. One reader.
  virtual bool read(std::int64_t& firstFrame, QByteArray& frames) = 0;
};

// Where the output broke during a take, in the take's frames from its first, and how many
// frames later (earlier, below zero) the output was heard from there on. The take keeps every
// input frame across it, so what follows in the take sounds that much late against the
// backing.
struct TakeBreak {
  std::int64_t atFrame = 0;
  std::int64_t shift = 0;
  bool operator==(const TakeBreak&) const = default;
};

// How a take is recorded. Every take is 16-bit integer PCM in a RIFF WAVE file; the bit
// rate means nothing for WAV and the three processing switches stay off so that the take
// is the unaltered input.
struct RecordConfig {
  int sampleRate = 44100;
  int channels = 2;
  int bitRate = 128000;
  std::optional<QString> deviceId;  // none: the system's default input
  bool autoGain = false;
  bool echoCancel = false;
  bool noiseSuppress = false;

  // What a take of this configuration adds to its file every second (16-bit samples).
  constexpr int bytesPerSecond() const { return sampleRate * channels * 2; }
};

// How a raw sample stream is captured: 16-bit signed little-endian PCM.
struct StreamConfig {
  int sampleRate = 44100;
  int channels = 1;
  std::optional<QString> deviceId;
  bool autoGain = false;
  bool echoCancel = false;
  bool noiseSuppress = false;
};

// Chunks of raw samples, delivered on the thread that started the stream (the UI thread).
class PcmStream : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Hands one chunk to the listeners; the facility (or a fake) calls it.
  void deliver(const QByteArray& bytes) { emit chunk(bytes); }

 signals:
  void chunk(const QByteArray& bytes);
};

// One capture instance of the platform's audio input: either a take into a WAV file or a raw
// sample stream at a time. Operations fail by throwing std::runtime_error with the reason.
class Capture {
 public:
  virtual ~Capture() = default;

  // Whether recording is allowed; asks the user first when `requestIfUndecided` and the
  // platform has not been told yet.
  virtual QCoro::Task<bool> hasPermission(bool requestIfUndecided) = 0;
  virtual QCoro::Task<std::vector<InputDevice>> listInputDevices() = 0;

  // How the output's frames relate to the steady clock (see OutputClock); without it takes
  // begin at once.
  virtual void setOutputClock(OutputClock /*clock*/) {}
  // Where the output's own capture is read while it has one: takes then come from it.
  virtual void setDuplexInput(std::shared_ptr<DuplexInput> /*input*/) {}

  // Keeps the input of `config` running (no file), so that takes are cut from one stream
  // whose frames are related to the output's once; opening it again on the same input
  // changes nothing, on another input moves it there.
  virtual QCoro::Task<> openInput(RecordConfig config) = 0;
  // Closes the input once no take runs on it (at the take's stop otherwise).
  virtual QCoro::Task<> closeInput() = 0;
  // The input held open failed (its server went away, its device was removed) and no take
  // runs on it: opening it again (openInput) is what brings it back.
  virtual bool heldInputLost() const { return false; }

  // When the task completes, the WAV file at `path` exists and is being written. With
  // `fromOutputFrame` the take begins with the input frame that was heard with that output
  // frame; without it (or before the output's timing is known) at once. Without an open
  // input of `config`, one is opened for the take alone.
  virtual QCoro::Task<> start(RecordConfig config, QString path,
                              std::optional<std::int64_t> fromOutputFrame) = 0;
  // Ends a take or a stream. For a take, answers its path once the file is complete and
  // closed; none when nothing was running (or for a stream).
  virtual QCoro::Task<std::optional<QString>> stop() = 0;
  // Where the output broke during the last take that ended, in order: a caller may mark them,
  // or take their shifts into account. Empty when the output never broke.
  virtual std::vector<TakeBreak> outputBreaksOfLastTake() const { return {}; }
  virtual QCoro::Task<bool> isRecording() = 0;
  // Level of the most recent block of the take in dBFS; -160.0 for digital silence.
  virtual QCoro::Task<double> currentAmplitude() = 0;
  // Why the take stopped by itself (the disk refused more, the input failed); none while it
  // runs or when no take runs.
  virtual QCoro::Task<std::optional<CaptureFault>> fault() = 0;

  // Starts a raw sample stream; the stream object belongs to this instance and lives until
  // the next start or the instance's end.
  virtual QCoro::Task<PcmStream*> startStream(StreamConfig config) = 0;
};

}  // namespace ostinel::recorder

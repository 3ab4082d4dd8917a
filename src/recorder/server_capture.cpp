#include "recorder/server_capture.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <coroutine>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

#include "base/log.h"
#include "base/microphone_permission.h"
#include "base/steady_clock.h"
#include "devices/pulse_devices.h"
#include "recorder/duplex_stream.h"
#include "recorder/level.h"
#include "recorder/server_capture_p.h"

namespace ostinel::recorder {
namespace {

const log::Logger kLog("AudioCapture");
// How long the input runs before its frames are related to the output's: enough blocks for
// the earliest consistent moment to settle.
constexpr std::int64_t kRelateAfterNs = 1'000'000'000;
// How long after its first frame was heard a take is placed against the output: by then a
// break of the output before that frame is known (a long gap a tenth of a second after it, a
// short one within two of the output's half-second windows). Until then the take waits in
// the kept frames; once placed, it is written as the input delivers it.
constexpr std::int64_t kPlaceAfterNs = 1'200'000'000;
// How long after a long gap of the output it is known (16 blocks of 256 frames, and a block
// of the input's): a short take is placed no earlier after its first frame.
constexpr std::int64_t kLongGapKnownNs = 150'000'000;
// The smallest move of the output's timing that a take notes as a break: a move within what
// the sound server's timing reports wander by on a busy machine is the output measured
// afresh, not a break the musician would hear (and the calibration takes none off).
constexpr std::int64_t kAudibleBreakNs = 5'000'000;
// How long a stopped take waits for the input heard before the stop to arrive.
constexpr std::int64_t kInFlightNs = 500'000'000;
// The input's arrivals the moment its frame 0 was heard is taken from.
constexpr std::int64_t kArrivalsNs = 1'000'000'000;
// How long a take waits for that relation before it begins unplaced.
constexpr std::int64_t kPlaceWithinNs = 5'000'000'000;
// How much of the input is kept: a take may begin this far back (the count-in's or the
// calibration's frame, before the relation was known).
constexpr qsizetype kKeptBytes(int frameBytes, int rate) {
  return static_cast<qsizetype>(frameBytes) * rate * 8;
}

// Awaiting it runs `work` on the thread of `worker` and resumes the coroutine with the
// result on the thread of `home` (the caller's).
template <typename T>
class RunOn {
 public:
  RunOn(QObject* worker, QObject* home, std::function<T()> work)
      : worker_(worker), home_(home), work_(std::move(work)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) {
    QMetaObject::invokeMethod(worker_, [this, waiter] {
      result_ = work_();
      QMetaObject::invokeMethod(home_, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
  }
  T await_resume() { return std::move(result_); }

 private:
  QObject* worker_;
  QObject* home_;
  std::function<T()> work_;
  T result_{};
};

struct Started {
  CaptureStream* input = nullptr;
  std::string error;
};

}  // namespace

// ---- the input and its take, on the capture thread ----

InputStream::InputStream(const std::optional<QString>& device, int sampleRate, int channels, OutputClock clock)
    : clock_(std::move(clock)), frameBytes_(2 * channels), rate_(sampleRate) {
  measureFromNs_ = steadyNowNs();
  source_ = std::make_unique<PulseSource>(device, sampleRate, channels, [this] {
    QMetaObject::invokeMethod(&home_, [this] { drain(); }, Qt::QueuedConnection);
  });
}

InputStream::~InputStream() {
  if (writer_) finishTake();
  source_.reset();
}

std::optional<CaptureFault> InputStream::fault() const {
  if (writer_ && writer_->failed()) return CaptureFault{writer_->diskFull(), writer_->failure()};
  if (inputFailed_.load()) return CaptureFault{false, inputFailure_};
  return std::nullopt;
}

void InputStream::beginTake(const QString& path, std::optional<std::int64_t> fromOutputFrame) {
  if (inputFailed_.load()) throw std::runtime_error(inputFailure_.toStdString());
  drain();  // what arrived until now belongs before the take
  writer_ = std::make_unique<TakeWriter>(path, rate_, frameBytes_ / 2);
  takePath_ = path;
  takeFromOutput_ = fromOutputFrame;
  takeNext_.reset();
  takeEnd_.reset();
  takeRelated_ = false;
  takeBreaks_.clear();
  lastBreakFrom_.reset();
  takeBegunNs_ = steadyNowNs();
  takeBegunFrame_ = framesRead_;
  takeActive_ = true;
  feedTake();
}

std::optional<QString> InputStream::finishTake() {
  if (!writer_) return std::nullopt;
  drain();  // what arrived since the last block
  // Everything the input heard until the stop belongs in the take, also what is still on its
  // way: the take ends on the input frame heard at this moment, read on until it has come.
  const std::int64_t stopped = steadyNowNs();
  std::int64_t end = framesRead_;
  if (const std::optional<std::int64_t> origin = inputOrigin(stopped))
    end = std::max<std::int64_t>(end, (stopped - *origin) * rate_ / 1'000'000'000LL);
  while (framesRead_ < end && steadyNowNs() - stopped < kInFlightNs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    drain();
  }
  takeEnd_ = std::min(end, framesRead_);  // what did not come in time is not made up
  // A take that ends before the input's moment is measured (a calibration right after the
  // input opened) waits for it: a guess from the first few reports can be milliseconds off.
  while (!takeNext_ && takeFromOutput_ && !offset_ && clock_ && clock_() &&
         steadyNowNs() - measureFromNs_ < kRelateAfterNs + kInFlightNs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drain();
  }
  // A take too short to be placed yet: the input is read on (not into the take) until a break
  // of the output before its first frame would be known, and at least as long as a long gap
  // takes to show.
  const std::int64_t ended = steadyNowNs();
  const auto waiting = [&] {
    const std::int64_t waited = steadyNowNs() - ended;
    return !takeNext_ && takeFromOutput_ && offset_ && waited < kPlaceAfterNs &&
           (waited < kLongGapKnownNs || !firstFrameSettled());
  };
  while (waiting()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drain();
  }
  if (!takeNext_ && takeFromOutput_ && !offset_)
    relate(steadyNowNs(), true);  // a short take: as measured so far
  feedTake(true);
  takeActive_ = false;
  writer_->finish();
  writer_.reset();
  return takePath_;
}

void InputStream::drain() {
  if (!source_) return;
  for (PulseSource::Block& block : source_->read()) {
    if (block.originNs) {
      arrivals_[arrivalCount_++ % arrivals_.size()] = Arrival{block.arrivedNs, *block.originNs};
      continue;
    }
    QByteArray& frames = block.frames;
    frames.resize(frames.size() - frames.size() % frameBytes_);
    peak_ = peakOf(frames.constData(), static_cast<std::size_t>(frames.size()));
    framesRead_ += frames.size() / frameBytes_;
    kept_.append(frames);
    if (kept_.size() > 2 * kKeptBytes(frameBytes_, rate_))
      kept_.remove(0, kept_.size() - kKeptBytes(frameBytes_, rate_));
    relate(block.arrivedNs);
  }
  if (source_->failed() && !inputFailed_.load()) {
    inputFailure_ = QStringLiteral("the audio input failed: ") + source_->failure();
    inputFailed_ = true;
    if (takeActive_.load()) kLog.severe("Recording stopped, " + inputFailure_.toStdString());
    takeActive_ = false;
  }
  feedTake();
}

void InputStream::relate(std::int64_t nowNs, bool now) {
  const std::optional<OutputTiming> output = clock_ ? clock_() : std::nullopt;
  if (!output) return;
  const bool broke = epoch_ && *epoch_ != output->epoch;
  epoch_ = output->epoch;
  if (broke) noteBreak(*output);
  outputOriginNs_ = output->originNs;
  const std::optional<std::int64_t> inputOriginNs = inputOrigin(nowNs);
  if (!inputOriginNs) return;
  if (!offset_ && !now && nowNs - measureFromNs_ < kRelateAfterNs) return;
  const bool first = !offset_;
  offset_ = (output->originNs - *inputOriginNs) * rate_ / 1'000'000'000LL;
  if (!broke && !first) return;
  // Once per break: a long gap is measured twice from the same frame.
  if (relatedFrom_ == output->fromFrame) return;
  kLog.info(
      std::string(relatedFrom_ ? "Input related to the output again" : "Input related to the output") +
      ": input frame = output frame " + (*offset_ < 0 ? "- " : "+ ") + std::to_string(std::abs(*offset_)));
  relatedFrom_ = output->fromFrame;
}

void InputStream::noteBreak(const OutputTiming& output) {
  // From output frame fromFrame on, the output is heard later (or earlier) than before, by
  // what its moment moved. Only the output broke: the input's moment, which wanders by a few
  // tenths of a millisecond from one measure to the next, stays out of it, and both moments
  // are of the same instant, so the sound card's drift against the steady clock does too.
  if (!outputOriginNs_) return;
  const std::int64_t shift = (output.originNs - *outputOriginNs_) * rate_ / 1'000'000'000LL;
  if (shift == 0) return;
  if (takeRelated_ && takeActive_.load()) noteTakeBreak(output.fromFrame, shift);
  breaks_.insert(breaksAfter(output.fromFrame), OutputBreak{output.fromFrame, shift});
  constexpr std::size_t kBreaksKept = 32;
  if (breaks_.size() > kBreaksKept) breaks_.erase(breaks_.begin());
}

std::vector<InputStream::OutputBreak>::iterator InputStream::breaksAfter(std::int64_t outputFrame) {
  return std::upper_bound(breaks_.begin(), breaks_.end(), outputFrame,
                          [](std::int64_t frame, const OutputBreak& b) { return frame < b.fromFrame; });
}

void InputStream::placeTake() {
  // The relation as measured now holds after the output's last break; the take's first frame
  // may lie before some breaks (it is placed a while after it began), and is placed by the
  // relation as it was then. That one offset holds for the whole take: it keeps every frame
  // the input delivered, and the breaks after its first frame are only noted.
  const std::int64_t first = *takeFromOutput_;
  auto later = breaksAfter(first);
  takeOffset_ = *offset_;
  for (auto it = later; it != breaks_.end(); ++it) takeOffset_ -= it->shift;
  takeFirstFrame_ = first + takeOffset_;
  takeNext_ = takeFirstFrame_;
  takeRelated_ = true;
  for (; later != breaks_.end(); ++later) noteTakeBreak(later->fromFrame, later->shift);
}

void InputStream::noteTakeBreak(std::int64_t fromFrame, std::int64_t shift) {
  if (std::abs(shift) * 1'000'000'000LL < kAudibleBreakNs * rate_) return;
  // Where the input heard the output break: the relation up to the break, counted from the
  // take's first frame. A musician plays on through a dropout of the backing, so the take
  // keeps the input whole; from here on it may sound off against the backing by the break.
  const std::int64_t at = std::max<std::int64_t>(0, fromFrame + takeOffset_ - takeFirstFrame_);
  takeOffset_ += shift;
  if (takeEnd_ && takeFirstFrame_ + at >= *takeEnd_) return;  // after the take's end
  if (lastBreakFrom_ == fromFrame) {
    takeBreaks_.back().shift += shift;  // a long gap, measured again from the same frame
    return;
  }
  lastBreakFrom_ = fromFrame;
  takeBreaks_.push_back(TakeBreak{at, shift});
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(at) / rate_);
  kLog.warning(std::string("The output broke during the take at ") + seconds + " s: the take keeps every input frame");
}

// Whether a break of the output before the take's first frame would be known by now: that
// frame was heard long enough ago, or long enough for a long gap to show and nothing the
// output did since may still turn out to be a break.
bool InputStream::firstFrameSettled() const {
  const std::int64_t heardNs = (framesRead_ - (*takeFromOutput_ + *offset_)) * 1'000'000'000LL / rate_;
  if (heardNs >= kPlaceAfterNs) return true;
  if (heardNs < kLongGapKnownNs) return false;
  const std::optional<OutputTiming> output = clock_ ? clock_() : std::nullopt;
  return !output || output->settledFrame > *takeFromOutput_ || output->suspectFrame < output->settledFrame;
}

std::optional<std::int64_t> InputStream::inputOrigin(std::int64_t nowNs) const {
  std::optional<std::int64_t> earliest;
  const std::size_t count = std::min(arrivalCount_, arrivals_.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Arrival& arrival = arrivals_[i];
    if (nowNs - arrival.atNs <= kArrivalsNs && (!earliest || arrival.originNs < *earliest)) earliest = arrival.originNs;
  }
  return earliest;
}

void InputStream::feedTake(bool finishing) {
  if (!writer_ || !takeActive_.load()) return;
  if (!takeNext_) {
    if (takeFromOutput_ && offset_) {
      // Placed once a break of the output before its first frame is known, by the relation
      // that held at that frame; by then the output's moment is also measured over a whole
      // window or more, not over the first blocks after a start.
      const std::int64_t placeAfterFrames = kPlaceAfterNs * rate_ / 1'000'000'000LL;
      if (!finishing && *takeFromOutput_ + *offset_ > framesRead_ - placeAfterFrames) return;
      placeTake();
    } else if (finishing || !takeFromOutput_ || !clock_ || steadyNowNs() - takeBegunNs_ > kPlaceWithinNs) {
      // Nothing to place it by (no playback to line up with, or an output whose timing
      // never settles): the take begins where it was started.
      if (takeFromOutput_)
        kLog.warning("The take could not be placed against the output: it begins as it is");
      takeNext_ = takeBegunFrame_;
    } else {
      return;  // held in the kept frames until the relation is known
    }
  }
  const std::int64_t until = takeEnd_.value_or(framesRead_);
  if (*takeNext_ < until && !writer_->failed()) {
    writeTake(*takeNext_, until);
    takeNext_ = until;
  }
  if (writer_->failed()) haltTake();
}

// Input frames [from, to) into the take; those from before the input opened (the take
// begins before its first frame) as silence.
void InputStream::writeTake(std::int64_t from, std::int64_t to) {
  if (to <= from) return;
  const std::int64_t kept = firstKeptFrame();
  if (from < kept) {
    const std::int64_t silent = std::min(to, kept) - from;
    writer_->push(QByteArray(static_cast<qsizetype>(silent * frameBytes_), '\0'));
    from += silent;
  }
  if (from < to)
    writer_->push(kept_.mid(static_cast<qsizetype>((from - kept) * frameBytes_),
                            static_cast<qsizetype>((to - from) * frameBytes_)));
}

void InputStream::haltTake() {
  // The input goes on (it is the armed track's); the take is over until it is collected.
  takeActive_ = false;
}

// ---- the facility, on the caller's thread ----

ServerCapture::ServerCapture() = default;

ServerCapture::~ServerCapture() {
  stopStream();
  if (input_ != nullptr) {
    CaptureStream* input = std::exchange(input_, nullptr);
    QMetaObject::invokeMethod(
        anchor_.get(), [input] { delete input; }, Qt::BlockingQueuedConnection);
  }
  endCaptureThread();
}

void ServerCapture::setOutputClock(OutputClock clock) {
  clock_ = std::move(clock);
}

void ServerCapture::setDuplexInput(std::shared_ptr<DuplexInput> input) {
  duplex_ = std::move(input);
}

QCoro::Task<bool> ServerCapture::hasPermission(bool /*requestIfUndecided*/) {
  // The operating system's answer; a desktop Linux never asks, and tests can refuse.
  co_return co_await requestMicrophonePermission() == PermissionStatus::granted;
}

QCoro::Task<std::vector<InputDevice>> ServerCapture::listInputDevices() {
  std::vector<InputDevice> devices;
  for (const devices::ServerDevice& device : devices::listServerInputs())
    devices.push_back({QString::fromUtf8(device.name), device.description});
  co_return devices;
}

QCoro::Task<> ServerCapture::openInput(RecordConfig config) {
  heldOpen_ = true;
  co_await open(config);
}

QCoro::Task<> ServerCapture::closeInput() {
  heldOpen_ = false;
  if (!takeRunning_) co_await close();
}

bool ServerCapture::heldInputLost() const {
  return heldOpen_ && !takeRunning_ && !streamSource_ && (input_ == nullptr || input_->fault());
}

QCoro::Task<> ServerCapture::open(RecordConfig config) {
  const bool duplexNow = duplex_ && config.channels == 2 && duplex_->offsetFrames();
  const InputKey key{config.deviceId, config.sampleRate, config.channels, duplexNow};
  // An input that failed while held open (its server went away and came back) is opened anew.
  if (input_ != nullptr && inputKey_ == key && (takeRunning_ || !input_->fault())) co_return;
  if (takeRunning_) throw std::runtime_error("the audio input is already recording");
  if (streamSource_) throw std::runtime_error("the audio input is already streaming");
  co_await close();
  // An output that captures in its own cycles (JACK) gives every take, numbered on its frames;
  // its input is whatever the server connects to it, so the device chosen here does not apply.
  std::shared_ptr<DuplexInput> duplex =
      duplex_ && config.channels == 2 && duplex_->offsetFrames() ? duplex_ : nullptr;

  // The capture thread lives as long as the input, also while a take waits.
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("capture"));
  thread_->start(QThread::TimeCriticalPriority);
  anchor_ = std::make_unique<QObject>();
  anchor_->moveToThread(thread_.get());

  // A named awaiter: g++ 12 destroys some temporaries of a co_await expression twice.
  RunOn<Started> opening(anchor_.get(), &home_, [config, clock = clock_, duplex]() -> Started {
    try {
      if (duplex) return {new DuplexStream(*duplex, config.channels), {}};
      return {new InputStream(config.deviceId, config.sampleRate, config.channels, clock), {}};
    } catch (const std::exception& error) {
      return {nullptr, error.what()};
    }
  });
  const Started started = co_await opening;
  if (started.input == nullptr) {
    endCaptureThread();
    throw std::runtime_error(started.error);
  }
  input_ = started.input;
  inputKey_ = key;
  inputKey_.duplex = duplex != nullptr;
}

QCoro::Task<> ServerCapture::close() {
  if (input_ == nullptr) co_return;
  CaptureStream* input = std::exchange(input_, nullptr);
  RunOn<bool> closing(anchor_.get(), &home_, [input] {
    delete input;
    return true;
  });
  co_await closing;
  endCaptureThread();
}

QCoro::Task<> ServerCapture::start(RecordConfig config, QString path,
                               std::optional<std::int64_t> fromOutputFrame) {
  if (takeRunning_) throw std::runtime_error("the audio input is already recording");
  co_await open(config);
  lastTakeBreaks_.clear();
  CaptureStream* input = input_;
  RunOn<std::string> beginning(anchor_.get(), &home_, [input, path, fromOutputFrame]() -> std::string {
    try {
      input->beginTake(path, fromOutputFrame);
      return {};
    } catch (const std::exception& error) {
      return error.what();
    }
  });
  const std::string error = co_await beginning;
  if (!error.empty()) {
    if (!heldOpen_) co_await close();
    throw std::runtime_error(error);
  }
  takeRunning_ = true;
}

QCoro::Task<std::optional<QString>> ServerCapture::stop() {
  if (streamSource_) {
    stopStream();
    co_return std::nullopt;
  }
  co_return co_await stopTake();
}

QCoro::Task<std::optional<QString>> ServerCapture::stopTake() {
  if (!takeRunning_ || input_ == nullptr) co_return std::nullopt;
  takeRunning_ = false;
  CaptureStream* input = input_;
  struct Finished {
    std::optional<QString> path;
    std::vector<TakeBreak> breaks;
  };
  RunOn<Finished> finishing(anchor_.get(), &home_, [input] {
    std::optional<QString> path = input->finishTake();
    return Finished{std::move(path), input->takeBreaks()};
  });
  Finished finished = co_await finishing;
  lastTakeBreaks_ = std::move(finished.breaks);
  const std::optional<QString> path = std::move(finished.path);
  if (!heldOpen_) co_await close();
  co_return path;
}

QCoro::Task<bool> ServerCapture::isRecording() {
  co_return takeRunning_ ? input_->takeActive() : streamSource_ != nullptr;
}

QCoro::Task<double> ServerCapture::currentAmplitude() {
  co_return peakDbfs(takeRunning_ ? input_->peak() : 0);
}

QCoro::Task<std::optional<CaptureFault>> ServerCapture::fault() {
  std::optional<CaptureFault> found = takeRunning_ ? input_->fault() : std::nullopt;
  co_return found;
}

QCoro::Task<PcmStream*> ServerCapture::startStream(StreamConfig config) {
  if (input_ != nullptr) throw std::runtime_error("the audio input is already recording");
  stopStream();
  stream_ = std::make_unique<PcmStream>();
  PcmStream* stream = stream_.get();
  // Chunks reach the listeners as events of their own, so a listener may stop the stream
  // from its handler; chunks still waiting when it stops are not delivered.
  streamSource_ = std::make_unique<PulseSource>(config.deviceId, config.sampleRate, config.channels, [this, stream] {
    QMetaObject::invokeMethod(stream, [this, stream] {
      if (!streamSource_ || stream_.get() != stream) return;
      for (const PulseSource::Block& block : streamSource_->read()) {
        if (!block.frames.isEmpty()) stream->deliver(block.frames);
        if (!streamSource_ || stream_.get() != stream) return;  // a listener stopped it
      }
    }, Qt::QueuedConnection);
  });
  co_return stream;
}

void ServerCapture::stopStream() { streamSource_.reset(); }

void ServerCapture::endCaptureThread() {
  if (!thread_) return;
  thread_->quit();
  thread_->wait();
  anchor_.reset();
  thread_.reset();
}

}  // namespace ostinel::recorder

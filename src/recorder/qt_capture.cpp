#include "recorder/qt_capture.h"

#include <QFile>
#include <QMediaDevices>
#include <chrono>
#include <coroutine>
#include <functional>
#include <limits>
#include <stdexcept>

#include "base/log.h"
#include "base/microphone_permission.h"
#include "recorder/level.h"
#include "recorder/qt_capture_p.h"

namespace ostinel::recorder {
namespace {

const log::Logger kLog("AudioCapture");
constexpr qint64 kBlockMicros = 75000;
// How long the first audio is held back to place the take's start (a few blocks).
constexpr std::int64_t kAlignWindowNs = 400'000'000;

std::int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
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

QAudioFormat pcm16(int sampleRate, int channels) {
  QAudioFormat format;
  format.setSampleRate(sampleRate);
  format.setChannelCount(channels);
  format.setSampleFormat(QAudioFormat::Int16);
  return format;
}

// The named input, or the system's default one. Qt's per-device default flag is not to be
// trusted, so the default comes from QMediaDevices itself.
QAudioDevice inputDevice(const std::optional<QString>& id) {
  if (!id) {
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) throw std::runtime_error("No audio input device is available");
    return device;
  }
  for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
    if (QString::fromUtf8(device.id()) == *id) return device;
  }
  throw std::runtime_error("Unknown audio input device: " + id->toStdString());
}

std::string sourceError(QAudio::Error error) {
  switch (error) {
    case QAudio::NoError: return "no error";
    case QAudio::OpenError: return "the audio input could not be opened";
    case QAudio::IOError: return "the audio input failed while reading";
    case QAudio::UnderrunError: return "the audio input ran dry";
    case QAudio::FatalError: return "the audio input is no longer usable";
  }
  return "audio input error";
}

struct Started {
  CaptureTake* take = nullptr;
  std::string error;
};

}  // namespace

// ---- the take, on the capture thread ----

CaptureTake::CaptureTake(const QAudioDevice& device, const QAudioFormat& format, const QString& path)
    : path_(path), writer_(path, format.sampleRate(), format.channelCount()), source_(device, format) {
  QObject::connect(&source_, &QAudioSource::stateChanged, &source_, [this](QAudio::State state) {
    if (state == QAudio::StoppedState && source_.error() != QAudio::NoError && active_.load()) {
      inputFailure_ = QString::fromStdString(sourceError(source_.error()));
      inputFailed_ = true;
      active_ = false;
      kLog.severe("Recording stopped, the audio input failed: " + sourceError(source_.error()));
    }
  });
  // Blocks of 75 ms (Qt's default is 50): fewer wake-ups of the capture thread, and the
  // level still follows the sound well within 100 ms.
  source_.setBufferSize(format.bytesForDuration(kBlockMicros));
  active_ = true;
  // Push mode, so that the stop can still fetch what arrived after the last block.
  input_ = source_.start();
  if (input_ == nullptr || source_.error() != QAudio::NoError) {
    active_ = false;
    writer_.finish();
    QFile::remove(path_);
    throw std::runtime_error(sourceError(source_.error()));
  }
  startedAtNs_ = steadyNowNs();
  originNs_ = std::numeric_limits<std::int64_t>::max();
  QObject::connect(input_, &QIODevice::readyRead, &source_, [this] { drain(); });
}

std::optional<CaptureFault> CaptureTake::fault() const {
  if (writer_.failed()) return CaptureFault{writer_.diskFull(), writer_.failure()};
  if (inputFailed_.load()) return CaptureFault{false, inputFailure_};
  return std::nullopt;
}

void CaptureTake::drain() {
  if (!active_.load() || input_ == nullptr) return;
  for (;;) {
    QByteArray block(static_cast<qsizetype>(source_.format().bytesForDuration(kBlockMicros)) * 2, Qt::Uninitialized);
    const qint64 got = input_->read(block.data(), block.size());
    if (got <= 0) return;
    block.resize(got);
    peak_ = peakOf(block.constData(), static_cast<std::size_t>(got));
    const int frameBytes = source_.format().bytesPerFrame();
    framesRead_ += got / frameBytes;
    const std::int64_t now = steadyNowNs();
    originNs_ = std::min<std::int64_t>(originNs_, now - framesRead_ * 1'000'000'000LL / source_.format().sampleRate());
    if (aligned_) {
      write(std::move(block));
    } else {
      heldBack_.append(block);
      if (now - startedAtNs_ >= kAlignWindowNs) alignStart();
    }
    if (writer_.failed()) {
      halt();
      return;
    }
  }
}

void CaptureTake::alignStart() {
  aligned_ = true;
  if (heldBack_.isEmpty()) return;
  const int frameBytes = source_.format().bytesPerFrame();
  const std::int64_t takeStartNs =
      startedAtNs_ + std::chrono::duration_cast<std::chrono::nanoseconds>(kTakeLeadIn).count();
  const std::int64_t shiftFrames = (originNs_ - takeStartNs) * source_.format().sampleRate() / 1'000'000'000LL;
  QByteArray start;
  if (shiftFrames > 0) {
    start = QByteArray(static_cast<qsizetype>(shiftFrames * frameBytes), '\0');  // began late: silence first
    start.append(heldBack_);
  } else {
    const qsizetype drop = std::min<qsizetype>(static_cast<qsizetype>(-shiftFrames * frameBytes), heldBack_.size());
    start = heldBack_.mid(drop);  // began early: what came before the start is not the take's
  }
  heldBack_.clear();
  write(std::move(start));
}

void CaptureTake::write(QByteArray block) {
  if (!block.isEmpty()) writer_.push(std::move(block));
}

void CaptureTake::halt() {
  active_ = false;
  // Not from inside the input's own notification: stop it once that has returned.
  QMetaObject::invokeMethod(&source_, [this] { source_.stop(); }, Qt::QueuedConnection);
}

QString CaptureTake::finish() {
  drain();  // what arrived since the last block
  if (!aligned_) alignStart();
  active_ = false;
  source_.stop();
  writer_.finish();
  return path_;
}

// ---- the facility, on the caller's thread ----

QtCapture::QtCapture() {
  // Brings up Qt's media back end on this (the UI) thread before any capture thread uses it.
  (void)QMediaDevices::defaultAudioInput();
}

QtCapture::~QtCapture() {
  stopStream();
  if (take_ != nullptr) {
    CaptureTake* take = std::exchange(take_, nullptr);
    QMetaObject::invokeMethod(anchor_.get(), [take] {
      take->finish();
      delete take;
    }, Qt::BlockingQueuedConnection);
  }
  endCaptureThread();
}

QCoro::Task<bool> QtCapture::hasPermission(bool /*requestIfUndecided*/) {
  // The operating system's answer; a desktop Linux never asks, and tests can refuse.
  co_return co_await requestMicrophonePermission() == PermissionStatus::granted;
}

QCoro::Task<std::vector<InputDevice>> QtCapture::listInputDevices() {
  std::vector<InputDevice> devices;
  for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
    devices.push_back({QString::fromUtf8(device.id()), device.description()});
  }
  co_return devices;
}

QCoro::Task<> QtCapture::start(RecordConfig config, QString path) {
  // The capture thread lives from the start of a take to its end, also while either waits.
  if (thread_ || streamSource_) throw std::runtime_error("the audio input is already recording");
  const QAudioDevice device = inputDevice(config.deviceId);
  const QAudioFormat format = pcm16(config.sampleRate, config.channels);

  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("capture"));
  thread_->start(QThread::TimeCriticalPriority);
  anchor_ = std::make_unique<QObject>();
  anchor_->moveToThread(thread_.get());

  // A named awaiter: g++ 12 destroys some temporaries of a co_await expression twice.
  RunOn<Started> opening(anchor_.get(), &home_, [device, format, path]() -> Started {
    try {
      return {new CaptureTake(device, format, path), {}};
    } catch (const std::exception& error) {
      return {nullptr, error.what()};
    }
  });
  const Started started = co_await opening;
  if (started.take == nullptr) {
    endCaptureThread();
    throw std::runtime_error(started.error);
  }
  take_ = started.take;
}

QCoro::Task<std::optional<QString>> QtCapture::stop() {
  if (streamSource_) {
    stopStream();
    co_return std::nullopt;
  }
  co_return co_await stopTake();
}

QCoro::Task<std::optional<QString>> QtCapture::stopTake() {
  if (take_ == nullptr) co_return std::nullopt;
  CaptureTake* take = std::exchange(take_, nullptr);
  RunOn<QString> finishing(anchor_.get(), &home_, [take] {
    QString finished = take->finish();
    delete take;
    return finished;
  });
  const QString path = co_await finishing;
  endCaptureThread();
  co_return path;
}

QCoro::Task<bool> QtCapture::isRecording() {
  co_return take_ != nullptr ? take_->active() : streamSource_ != nullptr;
}

QCoro::Task<double> QtCapture::currentAmplitude() {
  co_return peakDbfs(take_ != nullptr ? take_->peak() : 0);
}

QCoro::Task<std::optional<CaptureFault>> QtCapture::fault() {
  std::optional<CaptureFault> found = take_ != nullptr ? take_->fault() : std::nullopt;
  co_return found;
}

QCoro::Task<PcmStream*> QtCapture::startStream(StreamConfig config) {
  if (thread_) throw std::runtime_error("the audio input is already recording");
  stopStream();
  const QAudioDevice device = inputDevice(config.deviceId);
  stream_ = std::make_unique<PcmStream>();
  PcmStream* stream = stream_.get();
  // Chunks reach the listeners as events of their own, so a listener may stop the stream
  // from its handler; chunks still queued when it stops are not delivered.
  streamSink_ = std::make_unique<BlockSink>([this, stream](const char* data, qint64 size) {
    QMetaObject::invokeMethod(stream, [this, stream, bytes = QByteArray(data, size)] {
      if (streamSource_ && stream_.get() == stream) stream->deliver(bytes);
    }, Qt::QueuedConnection);
  });
  streamSource_ = std::make_unique<QAudioSource>(device, pcm16(config.sampleRate, config.channels));
  streamSource_->start(streamSink_.get());
  if (streamSource_->error() != QAudio::NoError) {
    const std::string error = sourceError(streamSource_->error());
    stopStream();
    throw std::runtime_error(error);
  }
  co_return stream;
}

void QtCapture::stopStream() {
  if (streamSource_) streamSource_->stop();
  streamSource_.reset();
  streamSink_.reset();
}

void QtCapture::endCaptureThread() {
  if (!thread_) return;
  thread_->quit();
  thread_->wait();
  anchor_.reset();
  thread_.reset();
}

}  // namespace ostinel::recorder

#include "audio/audio_output.h"

#include <QAbstractEventDispatcher>
#include <QAudioFormat>
#include <QAudioSink>
#include <QThread>
#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "base/log.h"

namespace ostinel::audio {
namespace {

const log::Logger kLog("AudioEngine");

using Block = std::array<float, AudioOutput::kBlockFrames * 2>;
using PcmBlock = std::array<std::int16_t, AudioOutput::kBlockFrames * 2>;

// The export's conversion: clamp, scale by 32767, round halves away from zero.
void toPcm(const Block& mix, PcmBlock& pcm) {
  for (std::size_t i = 0; i < mix.size(); ++i) {
    const float v = (mix[i] == mix[i] ? std::clamp(mix[i], -1.0f, 1.0f) : 0.0f) * 32767.0f;  // NaN: silence
    pcm[i] = static_cast<std::int16_t>(v >= 0 ? v + 0.5f : v - 0.5f);
  }
}

std::int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QAudioFormat stereo16(int sampleRate) {
  QAudioFormat format;
  format.setSampleRate(sampleRate);
  format.setChannelCount(2);
  format.setSampleFormat(QAudioFormat::Int16);
  return format;
}

}  // namespace

AudioOutput::AudioOutput(int sampleRate, Render render) : sampleRate_(sampleRate), render_(std::move(render)) {}

AudioOutput::~AudioOutput() { stop(); }

AudioOutput::Opened AudioOutput::start(const QAudioDevice& device) {
  stop();
  restartTiming();  // another device: another relation between frames and time
  stopping_ = false;
  onDevice_ = false;
  Opened opened;
  std::atomic<bool> ready{false};
  thread_.reset(QThread::create([this, device, &opened, &ready] { run(device, opened, ready); }));
  thread_->setObjectName(QStringLiteral("ostinel-audio"));
  thread_->start(QThread::TimeCriticalPriority);
  while (!ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return opened;
}

void AudioOutput::stop() {
  if (!thread_) return;
  stopping_ = true;
  thread_->wait();
  thread_.reset();
}

void AudioOutput::run(const QAudioDevice& device, Opened& opened, std::atomic<bool>& ready) {
  std::unique_ptr<QAudioSink> sink;
  QIODevice* io = nullptr;
  const QAudioFormat format = stereo16(sampleRate_);
  if (device.isNull()) {
    opened.detail = QStringLiteral("no output device found");
  } else if (!device.isFormatSupported(format)) {
    opened.detail = device.description() + QStringLiteral(" does not take 16-bit stereo at ") +
                    QString::number(sampleRate_) + QStringLiteral(" Hz");
  } else {
    sink = std::make_unique<QAudioSink>(device, format);
    sink->setBufferSize(static_cast<qsizetype>(kBlockFrames * kBufferBlocks * 4));
    io = sink->start();
    if (io == nullptr || sink->error() != QAudio::NoError) {
      opened.detail = device.description() + QStringLiteral(" could not be opened");
      io = nullptr;
      sink.reset();
    } else {
      opened.onDevice = true;
      opened.detail = device.description();
      onDevice_ = true;
    }
  }
  ready = true;  // `opened` belongs to start() and must not be touched after this
  if (io != nullptr && !feedDevice(*sink, *io)) {
    // The device went away under us (the server died, the card was unplugged): voices must
    // still run out and end, so the mix goes on without sound.
    kLog.warning(device.description().toStdString() + " failed while playing: mixing silently, nothing will be heard");
    io = nullptr;
  }
  onDevice_ = false;
  queuedFrames_ = 0;
  if (sink) sink->stop();
  if (io == nullptr && !stopping_) renderSilently();
}

std::optional<AudioOutput::Timing> AudioOutput::timing() const {
  if (!timingKnown_.load()) return std::nullopt;
  return Timing{originNs_.load(), epoch_.load()};
}

void AudioOutput::restartTiming() {
  timingKnown_ = false;
  epoch_.fetch_add(1);
  windowBlocks_ = 0;
  windowFilled_ = false;
}

void AudioOutput::noteTiming(std::int64_t candidateNs) {
  window_[static_cast<std::size_t>(windowBlocks_++)] = candidateNs;
  // A fresh output is published once a fifth of the window is in, so that it is related
  // soon; then only whole windows.
  const bool full = windowBlocks_ == kTimingWindowBlocks;
  if (!full && (windowFilled_ || windowBlocks_ < kTimingWindowBlocks / 5)) return;
  const auto count = static_cast<std::size_t>(windowBlocks_);
  std::copy_n(window_.begin(), count, sorted_.begin());
  std::nth_element(sorted_.begin(), sorted_.begin() + count / 2, sorted_.begin() + count);
  originNs_ = sorted_[count / 2];
  timingKnown_ = true;
  if (full) {
    windowBlocks_ = 0;
    windowFilled_ = true;
  }
}

std::int64_t AudioOutput::renderBlock(float* mix) {
  std::fill(mix, mix + kBlockFrames * 2, 0.0f);
  return render_(mix, kBlockFrames);
}

bool AudioOutput::feedDevice(QAudioSink& sink, QIODevice& io) {
  Block mix{};
  PcmBlock pcm{};
  constexpr qsizetype kBlockBytes = static_cast<qsizetype>(sizeof(PcmBlock));
  bool underran = false;
  while (!stopping_) {
    if (auto* events = QThread::currentThread()->eventDispatcher()) events->processEvents(QEventLoop::AllEvents);
    if (sink.error() == QAudio::FatalError || sink.error() == QAudio::OpenError) return false;
    // The device ran dry: what follows is heard later than the frames say.
    const bool underrun = sink.error() == QAudio::UnderrunError;
    if (underrun && !underran) restartTiming();
    underran = underrun;
    const qsizetype bytesFree = sink.bytesFree();
    for (qsizetype free = bytesFree; free >= kBlockBytes && !stopping_; free -= kBlockBytes) {
      // What the sink still holds plays first; this block follows it.
      const std::int64_t queued = std::max<qsizetype>(0, sink.bufferSize() - free) / 4;
      queuedFrames_.store(queued, std::memory_order_relaxed);
      const std::int64_t now = steadyNowNs();
      const std::int64_t first = renderBlock(mix.data());
      noteTiming(now + (queued - first) * 1'000'000'000LL / sampleRate_);
      toPcm(mix, pcm);
      io.write(reinterpret_cast<const char*>(pcm.data()), kBlockBytes);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void AudioOutput::renderSilently() {
  Block mix{};
  auto last = std::chrono::steady_clock::now();
  double owed = 0;
  while (!stopping_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto now = std::chrono::steady_clock::now();
    owed += std::chrono::duration<double>(now - last).count() * sampleRate_;
    last = now;
    for (; owed >= kBlockFrames; owed -= kBlockFrames) renderBlock(mix.data());
  }
}

}  // namespace ostinel::audio

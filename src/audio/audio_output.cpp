#include "audio/audio_output.h"

#include <QAbstractEventDispatcher>
#include <QAudioFormat>
#include <QAudioSink>
#include <QPromise>
#include <QThread>
#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <utility>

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

// One audio thread with its device. Made and dropped by the control thread; its thread
// touches only its own runner and the output's two atomics.
struct AudioOutput::Runner {
  int id = 0;
  int route = 0;
  QAudioDevice device;
  std::unique_ptr<QThread> thread;
  QPromise<Opened> answer;
  std::atomic<bool> stopping{false};
  std::atomic<bool> onDevice{false};
  std::atomic<bool> refused{false};  // did not open, and another one plays on
};

AudioOutput::AudioOutput(int sampleRate, Render render, MayRest mayRest)
    : sampleRate_(sampleRate), render_(std::move(render)), mayRest_(std::move(mayRest)) {}

AudioOutput::~AudioOutput() {
  stop();
}

QFuture<AudioOutput::Opened> AudioOutput::start(const QAudioDevice& device, int route) {
  reap();
  const bool mustPlay = runners_.empty();  // nothing plays yet: this one mixes, device or not
  auto runner = std::make_unique<Runner>();
  runner->id = nextId_++;
  runner->route = route;
  runner->device = device;
  runner->answer.start();
  QFuture<Opened> answer = runner->answer.future();
  Runner* self = runner.get();
  runner->thread.reset(QThread::create([this, self, mustPlay] { run(*self, mustPlay); }));
  runner->thread->setObjectName(QStringLiteral("ostinel-audio"));
  runner->thread->start(QThread::TimeCriticalPriority);
  runners_.push_back(std::move(runner));
  return answer;
}

void AudioOutput::stop() {
  for (const auto& runner : runners_) runner->stopping = true;
  wakeUp_.release();
  for (const auto& runner : runners_) runner->thread->wait();
  runners_.clear();
  owner_ = 0;
}

void AudioOutput::wake() const {
  if (resting_.exchange(false)) wakeUp_.release();
}

// Asked as a render is (see renderIfOwner), since the mix is looked at.
bool AudioOutput::mayRestNow(Runner& runner) {
  rendering_.fetch_add(1);
  const bool may = owner_.load() == runner.id && mayRest_();
  rendering_.fetch_sub(1);
  return may;
}

bool AudioOutput::rest(Runner& runner, QAudioSink& sink) {
  bool suspended = false;
  for (;;) {
    // Announced before the last look, so that a wake after it is never missed.
    resting_.store(true);
    if (runner.stopping || !mayRestNow(runner)) break;
    if (!suspended) {
      sink.suspend();
      queuedFrames_ = 0;
      suspended = true;
      suspended_ = true;
    }
    wakeUp_.try_acquire_for(std::chrono::milliseconds(100));
  }
  resting_.store(false);
  if (suspended) sink.resume();
  suspended_ = false;
  return suspended;
}

void AudioOutput::reap() {
  std::erase_if(runners_, [this](const std::unique_ptr<Runner>& runner) {
    return runner->thread->isFinished() && runner->id != owner_.load();
  });
}

const AudioOutput::Runner* AudioOutput::current() const {
  for (auto it = runners_.rbegin(); it != runners_.rend(); ++it) {
    if (!(*it)->refused.load()) return it->get();
  }
  return nullptr;
}

int AudioOutput::route() const {
  const Runner* runner = current();
  return runner != nullptr ? runner->route : 0;
}

QAudioDevice AudioOutput::device() const {
  const Runner* runner = current();
  return runner != nullptr ? runner->device : QAudioDevice();
}

bool AudioOutput::onDevice() const {
  const int owner = owner_.load();
  for (const auto& runner : runners_) {
    if (runner->id == owner) return runner->onDevice.load();
  }
  return false;
}

// The mix is this runner's from now on; whoever rendered before finishes its block first.
// Another device relates the frames to time anew.
bool AudioOutput::takeOver(Runner& runner) {
  owner_.store(runner.id);
  while (rendering_.load() != 0) std::this_thread::yield();
  timing_.restart();
  queuedFrames_ = 0;
  return true;
}

// Renders one block if this runner still owns the mix. Announcing the render before checking
// the owner (and the new owner announcing itself before waiting for renders to end) means
// two runners never render at once, without a lock; the timing is touched only in here.
bool AudioOutput::renderIfOwner(Runner& runner, float* mix, std::optional<Queued> queued, bool underrun) {
  rendering_.fetch_add(1);
  const bool owner = owner_.load() == runner.id;
  if (owner) {
    // The device ran dry: what follows is heard later than the frames say.
    if (underrun) timing_.restart();
    std::fill(mix, mix + kBlockFrames * 2, 0.0f);
    const std::int64_t now = steadyNowNs();
    const std::int64_t first = render_(mix, kBlockFrames);
    if (queued) {
      // What the sink still holds plays first; this block follows it.
      queuedFrames_.store(queued->frames, std::memory_order_relaxed);
      timing_.note({.candidateNs = now + (queued->frames - first) * 1'000'000'000LL / sampleRate_,
                    .firstFrame = first,
                    .writtenNs = now,
                    .drained = queued->drained});
    }
  }
  rendering_.fetch_sub(1);
  return owner;
}

std::optional<AudioOutput::Timing> AudioOutput::timing() const {
  return timing_.published();
}

void AudioOutput::run(Runner& runner, bool mustPlay) {
  std::unique_ptr<QAudioSink> sink;
  QIODevice* io = nullptr;
  Opened opened;
  const QAudioDevice& device = runner.device;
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
    }
  }
  if ((!opened.onDevice && !mustPlay) || runner.stopping) {
    runner.refused = !opened.onDevice;
    runner.answer.addResult(opened);
    runner.answer.finish();
    if (sink) sink->stop();
    return;
  }
  runner.onDevice = opened.onDevice;
  takeOver(runner);
  runner.answer.addResult(opened);
  runner.answer.finish();
  if (io != nullptr && !feedDevice(runner, *sink, *io)) {
    // The device went away under us (the server died, the card was unplugged): voices must
    // still run out and end, so the mix goes on without sound until another device takes it.
    kLog.warning(device.description().toStdString() +
                 " failed while playing: mixing silently, nothing will be heard");
    io = nullptr;
  }
  runner.onDevice = false;
  if (owner_.load() == runner.id) queuedFrames_ = 0;
  if (sink) sink->stop();
  if (io == nullptr && !runner.stopping) renderSilently(runner);
}

bool AudioOutput::feedDevice(Runner& runner, QAudioSink& sink, QIODevice& io) {
  Block mix{};
  PcmBlock pcm{};
  constexpr qsizetype kBlockBytes = static_cast<qsizetype>(sizeof(PcmBlock));
  auto* events = QThread::currentThread()->eventDispatcher();
  bool underran = false;
  bool underrunStarts = false;  // told with the next block rendered
  int idleBlocks = 0;
  while (!runner.stopping) {
    if (events != nullptr) events->processEvents(QEventLoop::AllEvents);
    if (sink.error() == QAudio::FatalError || sink.error() == QAudio::OpenError) return false;
    if (mayRest_ && idleBlocks >= kRestAfterBlocks) {
      idleBlocks = 0;
      // Resumed from an empty device: what follows is heard at other moments than before.
      if (rest(runner, sink)) underrunStarts = true;
      continue;
    }
    const bool underrun = sink.error() == QAudio::UnderrunError;
    underrunStarts = underrunStarts || (underrun && !underran);
    underran = underrun;
    // A device that holds nothing has played silence, or starts on this batch only once it has
    // filled up again: when these blocks are heard is told by the later ones.
    const qsizetype firstFree = sink.bytesFree();
    const bool drained = firstFree >= sink.bufferSize();
    for (qsizetype free = firstFree; free >= kBlockBytes && !runner.stopping; free -= kBlockBytes) {
      const qsizetype queuedBytes = std::max<qsizetype>(0, sink.bufferSize() - free);
      if (!renderIfOwner(runner, mix.data(), Queued{queuedBytes / 4, drained},
                         std::exchange(underrunStarts, false))) {
        // Another device has the mix: let this one play out what it holds, then close it.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::nanoseconds(queuedBytes / 4 * 1'000'000'000LL / sampleRate_) +
                           std::chrono::milliseconds(10);
        while (!runner.stopping && std::chrono::steady_clock::now() < until) {
          if (events != nullptr) events->processEvents(QEventLoop::AllEvents);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        runner.stopping = true;
        return true;
      }
      idleBlocks = mayRest_ && mayRestNow(runner) ? idleBlocks + 1 : 0;
      toPcm(mix, pcm);
      io.write(reinterpret_cast<const char*>(pcm.data()), kBlockBytes);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void AudioOutput::renderSilently(Runner& runner) {
  Block mix{};
  auto last = std::chrono::steady_clock::now();
  double owed = 0;
  while (!runner.stopping) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto now = std::chrono::steady_clock::now();
    owed += std::chrono::duration<double>(now - last).count() * sampleRate_;
    last = now;
    for (; owed >= kBlockFrames; owed -= kBlockFrames) {
      if (!renderIfOwner(runner, mix.data())) return;  // another device has the mix
    }
  }
}

}  // namespace ostinel::audio

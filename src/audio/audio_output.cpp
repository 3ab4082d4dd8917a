#include "audio/audio_output.h"

#include <QPromise>
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "base/log.h"
#include "base/steady_clock.h"

namespace ostinel::audio {
namespace {

const log::Logger kLog("AudioEngine");

// How long an output that lost the mix to another keeps playing what it holds.
constexpr std::int64_t kPlayOutNs = 300'000'000;

// Frames to nanoseconds without overflowing in a long session.
std::int64_t framesToNs(std::int64_t frames, int rate) {
  return frames / rate * 1'000'000'000LL + frames % rate * 1'000'000'000LL / rate;
}

}  // namespace

// One device with its back end. Made and dropped by the control thread; the opener thread
// fills in the back end, whose audio thread then calls process() and mayRest().
struct AudioOutput::Runner final : IoClient {
  AudioOutput& output;
  int id = 0;
  int route = 0;
  Target target;
  std::unique_ptr<AudioIo> io;  // set before `settled`
  std::thread opener;
  QPromise<Opened> answer;
  std::atomic<bool> settled{false};
  std::atomic<bool> onDevice{false};
  std::atomic<bool> refused{false};  // did not open, and another one plays on
  // Set once the mix is this one's and the one before has finished its block: its audio
  // thread runs from the start, while the opener still takes over.
  std::atomic<bool> mayRender{false};
  int idleBlocks = 0;                // the audio thread's

  explicit Runner(AudioOutput& out) : output(out) {}
  ~Runner() override {
    if (opener.joinable()) opener.join();
    if (io) io->stop();
  }
  bool process(const float* input, float* stereo, std::size_t frames, const CycleTiming& timing) noexcept override {
    return output.renderIfOwner(*this, input, stereo, frames, timing);
  }
  bool mayRest() noexcept override {
    if (!output.mayRest_) return false;
    idleBlocks = output.mayRestNow(*this) ? idleBlocks + 1 : 0;
    if (idleBlocks < kRestAfterBlocks) return false;
    idleBlocks = 0;
    output.suspended_ = true;
    return true;
  }
};

std::unique_ptr<AudioIo> AudioOutput::makeIo(AudioIo::Kind kind, const AudioIo::Config& config) {
  switch (kind) {
    case AudioIo::Kind::jack: return makeJackIo(config);
    case AudioIo::Kind::pulse: return makePulseIo(config);
    case AudioIo::Kind::silent: return makeSilentIo(config);
  }
  return nullptr;
}

AudioOutput::AudioOutput(int sampleRate, Render render, MayRest mayRest, Factory factory)
    : sampleRate_(sampleRate), render_(std::move(render)), mayRest_(std::move(mayRest)), factory_(std::move(factory)) {}

AudioOutput::~AudioOutput() { stop(); }

QFuture<AudioOutput::Opened> AudioOutput::start(const Target& target, int route) {
  reap();
  const bool mustPlay = runners_.empty();  // nothing plays yet: this one mixes, device or not
  auto runner = std::make_unique<Runner>(*this);
  runner->id = nextId_++;
  runner->route = route;
  runner->target = target;
  runner->answer.start();
  QFuture<Opened> answer = runner->answer.future();
  Runner* self = runner.get();
  runner->opener = std::thread([this, self, mustPlay] { open(*self, mustPlay); });
  runners_.push_back(std::move(runner));
  return answer;
}

void AudioOutput::open(Runner& runner, bool mustPlay) {
  Opened opened;
  const Target& target = runner.target;
  const AudioIo::Config config{.device = target.device,
                               .description = target.description,
                               .sampleRate = sampleRate_,
                               .bufferFrames = bufferFrames_.load()};
  std::unique_ptr<AudioIo> io;
  if (target.kind == AudioIo::Kind::silent) {
    opened.detail = QStringLiteral("no output device found");
  } else {
    const QString name = target.description.isEmpty() ? QString::fromUtf8(kindName(target.kind)) : target.description;
    try {
      io = factory_(target.kind, config);
      if (!io) throw std::runtime_error("no server answers");
      io->start(runner);
      opened.onDevice = true;
      opened.detail = name;
    } catch (const std::exception& error) {
      io.reset();
      opened.detail = name + QStringLiteral(" could not be opened (") + QString::fromUtf8(error.what()) + ')';
    }
  }
  if (!opened.onDevice && mustPlay) {
    io = factory_(AudioIo::Kind::silent, config);
    io->start(runner);
  }
  const bool plays = opened.onDevice || mustPlay;
  runner.refused = !plays;
  runner.onDevice = opened.onDevice;
  runner.io = std::move(io);
  runner.settled = true;
  if (plays) takeOver(runner);
  runner.answer.addResult(opened);
  runner.answer.finish();
}

void AudioOutput::stop() {
  runners_.clear();  // each joins its opener and stops its back end
  owner_ = 0;
  wakeable_ = nullptr;
  suspended_ = false;
}

void AudioOutput::wake() const {
  if (AudioIo* io = wakeable_.load()) io->wake();
}

// Asked as a render is (see renderIfOwner), since the mix is looked at.
bool AudioOutput::mayRestNow(Runner& runner) {
  rendering_.fetch_add(1);
  const bool may = owner_.load() == runner.id && mayRest_();
  rendering_.fetch_sub(1);
  return may;
}

// Drops the outputs that lost the mix a while ago (what they held has played out) and
// those that did not open.
void AudioOutput::reap() {
  const int owner = owner_.load();
  const bool playedOut = steadyNowNs() - ownedSinceNs_.load() > kPlayOutNs;
  std::erase_if(runners_, [&](const std::unique_ptr<Runner>& runner) {
    if (!runner->settled.load() || runner->id == owner) return false;
    return runner->refused.load() || (runner->id < owner && playedOut);
  });
}

const AudioOutput::Runner* AudioOutput::current() const {
  for (auto it = runners_.rbegin(); it != runners_.rend(); ++it) {
    if (!(*it)->refused.load()) return it->get();
  }
  return nullptr;
}

const AudioOutput::Runner* AudioOutput::owner() const {
  const int owner = owner_.load();
  for (const auto& runner : runners_) {
    if (runner->id == owner) return runner.get();
  }
  return nullptr;
}

int AudioOutput::route() const {
  const Runner* runner = current();
  return runner != nullptr ? runner->route : 0;
}

AudioOutput::Target AudioOutput::target() const {
  const Runner* runner = current();
  return runner != nullptr ? runner->target : Target{};
}

AudioIo::Kind AudioOutput::kind() const {
  const Runner* runner = owner();
  return runner != nullptr && runner->onDevice.load() ? runner->target.kind : AudioIo::Kind::silent;
}

std::optional<std::int64_t> AudioOutput::inputOffsetFrames() const {
  const std::int64_t offset = inputOffset_.load(std::memory_order_relaxed);
  if (offset < 0) return std::nullopt;
  return offset;
}

bool AudioOutput::onDevice() const {
  const Runner* runner = owner();
  return runner != nullptr && runner->onDevice.load() && runner->settled.load() && runner->io &&
         !runner->io->failed();
}

// The mix is this runner's from now on; whoever rendered before finishes its block first,
// and this one renders only after that. Another device relates the frames to time anew.
void AudioOutput::takeOver(Runner& runner) {
  owner_.store(runner.id);
  while (rendering_.load() != 0) std::this_thread::yield();
  timing_.restart();
  inputOffset_ = -1;  // until the new one's first cycle says
  queuedFrames_ = 0;
  ownedSinceNs_ = steadyNowNs();
  wakeable_ = runner.io.get();
  runner.mayRender.store(true);
  runner.io->wake();
}

// Renders one block if this runner still owns the mix. Announcing the render before checking
// the owner (and the new owner announcing itself before waiting for renders to end) means
// two runners never render at once, without a lock; the timing is touched only in here (and
// by takeOver, while nobody renders).
bool AudioOutput::renderIfOwner(Runner& runner, const float* input, float* mix, std::size_t frames,
                                const CycleTiming& timing) {
  rendering_.fetch_add(1);
  const bool owner = owner_.load() == runner.id && runner.mayRender.load();
  if (owner) {
    suspended_.store(false, std::memory_order_relaxed);
    if (timing.broken) timing_.restart();
    const std::int64_t now = steadyNowNs();
    const std::int64_t first = render_(mix, frames);
    // What was captured in this cycle is numbered with the frames played in it.
    if (input != nullptr && tap_ != nullptr) tap_->push(input, frames, first);
    inputOffset_.store(input != nullptr ? timing.queuedFrames + timing.inputLatencyFrames : -1,
                       std::memory_order_relaxed);
    if (timing.heardAtNs) {
      queuedFrames_.store(timing.queuedFrames, std::memory_order_relaxed);
      timing_.note({.candidateNs = *timing.heardAtNs - framesToNs(first, sampleRate_),
                    .firstFrame = first,
                    .writtenNs = now});
    }
  }
  rendering_.fetch_sub(1);
  return owner;
}

std::optional<AudioOutput::Timing> AudioOutput::timing() const {
  return timing_.published();
}

}  // namespace ostinel::audio

/*
 * Runs the process's audio engine. init() picks a back end, builds the MixerControl that voices
 * and clicks go through, and opens an AudioOutput whose audio thread pulls blocks through
 * render(); deinit() tears these down in reverse. Device choice keeps a process-long table of
 * system ids (knownDevices_) whose index is the id callers see, and every reopen path (options
 * changed, device gone, device failed) ends in output_->start with a target and a route. Clock
 * readers stamp clockWatchedNs_, and the output may rest only while the mixer is idle and nobody
 * has read the clock for a second.
 */
#include "audio/engine.h"

#include <QFile>
#include <algorithm>
#include <stdexcept>

#include "audio/audio_io.h"
#include "audio/audio_output.h"
#include "audio/decoder.h"
#include "base/log.h"
#include "base/steady_clock.h"
#include "devices/pulse_devices.h"

namespace ostinel::audio {
namespace {

const log::Logger kLog("AudioEngine");

// Clock readers (the metronome's scheduler, a running capture) ask far more often than this.
constexpr std::int64_t kWatchedForNs = 1'000'000'000;

}  // namespace

Engine& Engine::instance() {
  // Built with default Options on first use; it plays nothing until init() is called.
  static Engine engine(Options{});
  return engine;
}

Engine::Engine(Options options) : options_(options) {
  // Clamped here too, so options() never reports a size outside the offered range.
  options_.bufferFrames = std::clamp(options_.bufferFrames, kMinBufferFrames, kMaxBufferFrames);
}

Engine::~Engine() { deinit(); }

namespace {

// JACK whenever a server answers (none is ever started for it), else PulseAudio.
AudioIo::Kind chooseBackend(const Engine::Options& options) {
  // Without a device the silent render is used, whatever back end was asked for.
  if (!options.useDevice) return AudioIo::Kind::silent;
  if (options.backend) return *options.backend;
  // A JACK io with a default config is made only as a probe and dropped at once.
  if (makeJackIo(AudioIo::Config{})) return AudioIo::Kind::jack;
  return AudioIo::Kind::pulse;
}

}  // namespace

void Engine::init() {
  // A running engine keeps its mixer and output untouched.
  if (isRunning()) return;
  kind_ = chooseBackend(options_);
  // The wake callback reaches the output through timingSource_, which is null until the output
  // exists and again from the start of deinit().
  mixer_ = std::make_unique<MixerControl>(kSampleRate, [this] {
    if (const AudioOutput* output = timingSource_.load()) output->wake();
  });
  clock_ = mixer_.get();
  output_ = std::make_unique<AudioOutput>(
      kSampleRate, [this](float* stereo, std::size_t frames) { return render(stereo, frames); },
      options_.restWhenIdle ? AudioOutput::MayRest([this] { return mayRest(); }) : AudioOutput::MayRest());
  output_->setBufferFrames(options_.bufferFrames);
  inputTap_ = std::make_unique<InputTap>();
  output_->setInputTap(inputTap_.get());
  timingSource_ = output_.get();
  reconnect_ = std::make_unique<OutputReconnect>(
      [this] { return reopenOutput(); },
      [](const QString& device) { kLog.info("Audio output reconnected: " + device.toStdString()); });
  // result() waits for the first open, so init() returns with the output either on its device or
  // rendering silently.
  const AudioOutput::Opened opened = output_->start(targetOf(defaultOutput()), kSystemDefault).result();
  if (opened.onDevice) {
    kLog.info(std::string(kName) + " plays on " + opened.detail.toStdString() + " through " + kindName(kind_) +
              " (buffer " + std::to_string(options_.bufferFrames) + " frames)");
  } else if (options_.useDevice) {
    kLog.warning(std::string(kName) + " has no audio output (" + opened.detail.toStdString() +
                 "): mixing silently, nothing will be heard");
  }
}

void Engine::deinit() {
  // Reconnection goes first so it cannot reopen an output being torn down. The output stops before
  // the mixer is freed, so the audio thread no longer renders from it.
  reconnect_.reset();
  timingSource_ = nullptr;
  if (output_) output_->stop();
  output_.reset();
  inputTap_.reset();
  clock_ = nullptr;
  mixer_.reset();  // with the voices' sounds, on this side
}

bool Engine::isRunning() const { return output_ != nullptr; }

bool Engine::isOnDevice() const { return output_ != nullptr && output_->onDevice(); }

AudioIo::Kind Engine::backend() const { return output_ != nullptr ? output_->kind() : AudioIo::Kind::silent; }

std::optional<QFuture<AudioOutput::Opened>> Engine::setBackend(std::optional<AudioIo::Kind> backend) {
  options_.backend = backend;
  return reopenOnOptions();
}

std::optional<QFuture<AudioOutput::Opened>> Engine::setBufferFrames(std::size_t frames) {
  options_.bufferFrames = std::clamp(frames, kMinBufferFrames, kMaxBufferFrames);
  return reopenOnOptions();
}

// A device switch on the same route, so the mix passes over between two blocks.
std::optional<QFuture<AudioOutput::Opened>> Engine::reopenOnOptions() {
  if (!isRunning() || !options_.useDevice) return std::nullopt;
  // These are read before kind_ changes. The device in use is kept only when the back end stays
  // the same, a device rather than the default was chosen, and that device is still listed.
  const AudioOutput::Target playing = output_->target();
  const int route = output_->route();
  kind_ = chooseBackend(options_);
  output_->setBufferFrames(options_.bufferFrames);
  if (playing.kind == kind_ && route != kSystemDefault) {
    for (const Listed& output : listOutputs()) {
      if (QString::fromUtf8(output.id) == playing.device) return output_->start(targetOf(output), route);
    }
  }
  // Otherwise the default of the back end now chosen, which the mix then follows.
  return output_->start(targetOf(defaultOutput()), kSystemDefault);
}

std::optional<std::int64_t> Engine::inputOffsetFrames() const {
  const AudioOutput* output = timingSource_.load();
  if (output == nullptr) return std::nullopt;
  noteClockWatched();  // an input read from keeps the output awake
  return output->inputOffsetFrames();
}

std::int64_t Engine::outputLatencyFrames() const { return output_ != nullptr ? output_->queuedFrames() : 0; }

bool Engine::isResting() const {
  return output_ != nullptr && output_->resting();
}

void Engine::requireRunning() const {
  if (!isRunning()) throw std::runtime_error(std::string(kName) + " is not running");
}

MixerControl& Engine::mixer() const {
  requireRunning();
  return *mixer_;
}

std::vector<Engine::Listed> Engine::listOutputs() const {
  std::vector<Listed> outputs;
  // kind_ decides what is listed; the silent back end lists nothing.
  switch (kind_) {
    case AudioIo::Kind::pulse:
      // The server's sinks, asked afresh: their names are what a stream is opened on.
      for (const devices::ServerDevice& output : devices::listServerOutputs())
        outputs.push_back({output.name, output.description, output.isDefault});
      break;
    case AudioIo::Kind::jack:
      // The server's physical playback ports, connected to ours as they are numbered.
      outputs.push_back({QByteArray(), QStringLiteral("JACK system playback"), true});
      break;
    case AudioIo::Kind::silent: break;
  }
  return outputs;
}

std::optional<Engine::Listed> Engine::defaultOutput() const {
  const std::vector<Listed> outputs = listOutputs();
  // The output marked default comes first; failing that the first listed; none when nothing is
  // listed.
  const auto marked = std::find_if(outputs.begin(), outputs.end(), [](const Listed& output) { return output.isDefault; });
  if (marked != outputs.end()) return *marked;
  if (outputs.empty()) return std::nullopt;
  return outputs.front();
}

AudioOutput::Target Engine::targetOf(const std::optional<Listed>& output) const {
  if (!output) return {};
  return {kind_, QString::fromUtf8(output->id), output->name};
}

// An id is a place in knownDevices_. Places are appended on first sight and never removed, so an
// id keeps meaning one device for the process's life, even while that device is unplugged. For
// example, listing A and B gives 0 and 1, and a later C gets 2.
int Engine::idOf(const QByteArray& systemId) const {
  auto known = std::find(knownDevices_.begin(), knownDevices_.end(), systemId);
  if (known == knownDevices_.end()) known = knownDevices_.insert(knownDevices_.end(), systemId);
  return static_cast<int>(known - knownDevices_.begin());
}

std::vector<OutputDevice> Engine::listPlaybackDevices() const {
  requireRunning();
  std::vector<OutputDevice> devices;
  for (const Listed& output : listOutputs())
    devices.push_back({idOf(output.id), output.isDefault, output.name, QString::fromUtf8(output.id)});
  return devices;
}

QFuture<AudioOutput::Opened> Engine::changeDevice(int id) {
  requireRunning();
  if (id == kSystemDefault) return output_->start(targetOf(defaultOutput()), kSystemDefault);
  // The id must be known and its device listed right now; anything else falls through to the
  // throw.
  if (id >= 0 && id < static_cast<int>(knownDevices_.size())) {
    for (const Listed& output : listOutputs()) {
      if (output.id == knownDevices_[static_cast<std::size_t>(id)]) return output_->start(targetOf(output), id);
    }
  }
  throw std::runtime_error("no output device with id " + std::to_string(id));
}

int Engine::currentDevice() const {
  return isRunning() ? output_->route() : kSystemDefault;
}

std::optional<QString> Engine::followOutputs() {
  if (!isRunning() || !options_.useDevice) return std::nullopt;
  const AudioOutput::Target playing = output_->target();
  const std::vector<Listed> outputs = listOutputs();
  const bool present = std::any_of(outputs.begin(), outputs.end(),
                                   [&](const Listed& output) { return QString::fromUtf8(output.id) == playing.device; });
  std::optional<QString> lost;
  // A silent target has no device to lose.
  if (playing.kind != AudioIo::Kind::silent && !present) lost = playing.description;
  if (!output_->onDevice()) {
    // The device failed (the server went away, the card was unplugged) or none opened: the
    // one chosen or the default is opened again as soon as it can be.
    reconnect_->begin();
    return lost;
  }
  const std::optional<Listed> fallback = defaultOutput();
  const bool followsDefault = output_->route() == kSystemDefault;
  // The output moves only when the default differs from what plays, so a repeated call with
  // nothing changed opens nothing.
  if ((followsDefault || lost) && fallback && QString::fromUtf8(fallback->id) != playing.device) {
    output_->start(targetOf(fallback), kSystemDefault);  // the answer is not needed: the old one plays on until then
  }
  return lost;
}

// The device chosen if it is listed, else the system default (which the mix follows from
// then on). A device that does not open yet is simply tried again.
std::optional<QFuture<AudioOutput::Opened>> Engine::reopenOutput() {
  // Nothing to do while the output plays on a device.
  if (!isRunning() || output_->onDevice()) return std::nullopt;
  int route = output_->route();
  std::optional<Listed> device;
  // A chosen route whose device is no longer listed falls back to the default, and the route
  // becomes kSystemDefault.
  if (route != kSystemDefault && route >= 0 && route < static_cast<int>(knownDevices_.size())) {
    for (const Listed& output : listOutputs()) {
      if (output.id == knownDevices_[static_cast<std::size_t>(route)]) device = output;
    }
  }
  if (!device) {
    device = defaultOutput();
    route = kSystemDefault;
  }
  // The server's default sink by its own choice when the server did not list one in time.
  AudioOutput::Target target = targetOf(device);
  if (!device && kind_ != AudioIo::Kind::silent) target = {kind_, QString(), QStringLiteral("the default output")};
  return output_->start(target, route);
}

SoundRef Engine::loadFile(const QString& path) const {
  requireRunning();
  return loadSound(path);
}

SoundRef Engine::loadSound(const QString& path) {
  // encodeName turns the path into the file system's encoding before it goes to the decoder.
  return decodeFile(QFile::encodeName(path).toStdString(), kSampleRate);
}

SoundRef Engine::loadMemory(std::span<const std::uint8_t> bytes, const std::string& name) const {
  requireRunning();
  return decodeMemory(bytes, name, kSampleRate);
}

double Engine::length(const SoundRef& sound) const {
  if (!sound) throw std::invalid_argument("no sound");
  return sound->lengthSeconds();
}

void Engine::release(const SoundRef& sound) {
  // A null sound, or an engine that is not running, has no voices to stop.
  if (!sound || !isRunning()) return;
  mixer_->stopSound(sound.get());
}

void Engine::noteClockWatched() const {
  // Relaxed order suffices: only the time itself is read later, to compare against kWatchedForNs.
  clockWatchedNs_.store(steadyNowNs(), std::memory_order_relaxed);
  if (const AudioOutput* output = timingSource_.load()) output->wake();
}

bool Engine::mayRest() const {
  const MixerControl* mixer = clock_.load();
  // Rest is allowed only when the mixer has nothing to play and no clock read came within
  // kWatchedForNs. With no mixer there is nothing to render, so it may rest.
  return mixer == nullptr ||
         (mixer->idle() && steadyNowNs() - clockWatchedNs_.load(std::memory_order_relaxed) > kWatchedForNs);
}

std::int64_t Engine::nextFrame() const {
  const MixerControl* mixer = clock_.load();
  if (mixer == nullptr) return 0;
  noteClockWatched();
  return mixer->nextFrame();
}

std::int64_t Engine::queuedFrames() const {
  if (!output_) return 0;
  noteClockWatched();
  return output_->queuedFrames();
}

std::optional<AudioOutput::Timing> Engine::outputTiming() const {
  const AudioOutput* output = timingSource_.load();
  if (output == nullptr) return std::nullopt;
  noteClockWatched();
  return output->timing();
}

VoiceHandle Engine::play(const SoundRef& sound, double volume, double pan, bool paused,
                         std::optional<std::int64_t> startFrame, bool metered) {
  if (!sound) throw std::invalid_argument("no sound");
  const std::optional<VoiceHandle> handle = mixer().play(sound, volume, pan, paused, startFrame, metered);
  // The mixer gives no handle either for a sound at another rate or when no voice is free; the
  // rate check tells which happened.
  if (!handle) {
    throw std::runtime_error(sound->sampleRate() != kSampleRate ? "the sound was not loaded by this engine"
                                                               : "every voice is in use");
  }
  return *handle;
}

bool Engine::isValidVoiceHandle(VoiceHandle handle) const {
  return mixer().isValid(handle);
}

void Engine::setPause(VoiceHandle handle, bool paused, std::optional<std::int64_t> startFrame) {
  mixer().setPause(handle, paused, startFrame);
}

void Engine::seek(VoiceHandle handle, double seconds) {
  mixer().seek(handle, seconds);
}

void Engine::stop(VoiceHandle handle) {
  mixer().stop(handle);
}

void Engine::stopAt(VoiceHandle handle, std::int64_t frame) {
  mixer().stopAt(handle, frame);
}

void Engine::setVolume(VoiceHandle handle, double volume) {
  mixer().setVolume(handle, volume);
}

void Engine::setPan(VoiceHandle handle, double pan) {
  mixer().setPan(handle, pan);
}

void Engine::setLooping(VoiceHandle handle, bool looping) {
  mixer().setLooping(handle, looping);
}

bool Engine::setLoopFrames(VoiceHandle handle, std::size_t start, std::size_t end, bool pastEnd) {
  return mixer().setLoopFrames(handle, start, end, pastEnd);
}

std::optional<VoiceInfo> Engine::voiceInfo(VoiceHandle handle) const {
  return mixer().info(handle);
}

void Engine::startClicks(const ClickGrid& grid, const SoundRef& accent, const SoundRef& normal) {
  mixer().startClicks(grid, accent, normal);
}

void Engine::changeClicks(const ClickSettings& settings) {
  mixer().changeClicks(settings);
}

void Engine::stopClicks() {
  mixer().stopClicks();
}

double Engine::takeVoicePeak(VoiceHandle handle) {
  // Unlike the voice calls, these two do not throw when not running; they answer 0.
  return mixer_ ? mixer_->takeVoicePeak(handle) : 0.0;
}

double Engine::takeMasterPeak() {
  return mixer_ ? mixer_->takeMasterPeak() : 0.0;
}

// The audio thread: no lock, no allocation, nothing the control thread can hold.
std::int64_t Engine::render(float* stereo, std::size_t frames) {
  // The atomic clock_ is read rather than mixer_, which the control thread resets and which is not
  // atomic.
  MixerControl* mixer = clock_.load();
  return mixer != nullptr ? mixer->render(stereo, frames) : 0;
}

}  // namespace ostinel::audio

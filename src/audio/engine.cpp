#include "audio/engine.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>
#include <algorithm>
#include <stdexcept>

#include "audio/audio_output.h"
#include "audio/decoder.h"
#include "base/log.h"

namespace ostinel::audio {
namespace {

const log::Logger kLog("AudioEngine");

// Clock readers (the metronome's scheduler, a running capture) ask far more often than this.
constexpr std::int64_t kWatchedForNs = 1'000'000'000;

std::int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Qt 6.4's PulseAudio back end keeps one process-wide connection for its streams, made by the
// first stream that opens and bound to that thread: when the server goes away, it connects
// again only by a timer on that thread. An output thread would take it along when it ends (or
// sleep through the timer while it mixes silently), and no stream would ever open again; so
// the first stream is opened here, on the control thread, whose event loop runs on.
void bindStreamsToThisThread(const QAudioDevice& device) {
  static bool bound = false;
  if (bound || device.isNull()) return;
  bound = true;
  QAudioFormat format;
  format.setSampleRate(Engine::kSampleRate);
  format.setChannelCount(2);
  format.setSampleFormat(QAudioFormat::Int16);
  QAudioSink sink(device, format);
  sink.start();
  sink.stop();
}

}  // namespace

Engine& Engine::instance() {
  static Engine engine(Options{});
  return engine;
}

Engine::Engine(Options options) : options_(options) {}

Engine::~Engine() { deinit(); }

void Engine::init() {
  if (isRunning()) return;
  mixer_ = std::make_unique<MixerControl>(kSampleRate, [this] {
    if (const AudioOutput* output = timingSource_.load()) output->wake();
  });
  clock_ = mixer_.get();
  output_ = std::make_unique<AudioOutput>(
      kSampleRate, [this](float* stereo, std::size_t frames) { return render(stereo, frames); },
      options_.restWhenIdle ? AudioOutput::MayRest([this] { return mayRest(); }) : AudioOutput::MayRest());
  timingSource_ = output_.get();
  reconnect_ = std::make_unique<OutputReconnect>(
      [this] { return reopenOutput(); },
      [](const QString& device) { kLog.info("Audio output reconnected: " + device.toStdString()); });
  const QAudioDevice device = options_.useDevice ? QMediaDevices::defaultAudioOutput() : QAudioDevice();
  bindStreamsToThisThread(device);
  const AudioOutput::Opened opened = output_->start(device, kSystemDefault).result();
  if (opened.onDevice) {
    kLog.info(std::string(kName) + " plays on " + opened.detail.toStdString());
  } else if (options_.useDevice) {
    kLog.warning(std::string(kName) + " has no audio output (" + opened.detail.toStdString() +
                 "): mixing silently, nothing will be heard");
  }
}

void Engine::deinit() {
  reconnect_.reset();
  timingSource_ = nullptr;
  if (output_) output_->stop();
  output_.reset();
  clock_ = nullptr;
  mixer_.reset();  // with the voices' sounds, on this side
}

bool Engine::isRunning() const { return output_ != nullptr; }

bool Engine::isOnDevice() const { return output_ != nullptr && output_->onDevice(); }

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

std::vector<OutputDevice> Engine::listPlaybackDevices() const {
  requireRunning();
  std::vector<OutputDevice> devices;
  for (const QAudioDevice& output : QMediaDevices::audioOutputs()) {
    auto known = std::find(knownDevices_.begin(), knownDevices_.end(), output.id());
    if (known == knownDevices_.end()) known = knownDevices_.insert(knownDevices_.end(), output.id());
    devices.push_back({static_cast<int>(known - knownDevices_.begin()), output.isDefault(), output.description(),
                       QString::fromUtf8(output.id())});
  }
  return devices;
}

QFuture<AudioOutput::Opened> Engine::changeDevice(int id) {
  requireRunning();
  if (id == kSystemDefault) return output_->start(QMediaDevices::defaultAudioOutput(), kSystemDefault);
  if (id >= 0 && id < static_cast<int>(knownDevices_.size())) {
    for (const QAudioDevice& output : QMediaDevices::audioOutputs()) {
      if (output.id() == knownDevices_[static_cast<std::size_t>(id)]) return output_->start(output, id);
    }
  }
  throw std::runtime_error("no output device with id " + std::to_string(id));
}

int Engine::currentDevice() const {
  return isRunning() ? output_->route() : kSystemDefault;
}

std::optional<QString> Engine::followOutputs() {
  if (!isRunning() || !options_.useDevice) return std::nullopt;
  const QAudioDevice playing = output_->device();
  const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
  const bool present = std::any_of(outputs.begin(), outputs.end(),
                                   [&](const QAudioDevice& output) { return output.id() == playing.id(); });
  std::optional<QString> lost;
  if (!playing.isNull() && !present) lost = playing.description();
  if (!output_->onDevice()) {
    // The device failed (the server went away, the card was unplugged) or none opened: the
    // one chosen or the default is opened again as soon as it can be.
    reconnect_->begin();
    return lost;
  }
  const QAudioDevice fallback = QMediaDevices::defaultAudioOutput();
  const bool followsDefault = output_->route() == kSystemDefault;
  if ((followsDefault || lost) && !fallback.isNull() && fallback.id() != playing.id()) {
    output_->start(fallback, kSystemDefault);  // the answer is not needed: the old one plays on until then
  }
  return lost;
}

// The device chosen if it is listed, else the system default (which the mix follows from
// then on). Qt's list may still be the one from before the server went away: a device that
// does not open yet is simply tried again.
std::optional<QFuture<AudioOutput::Opened>> Engine::reopenOutput() {
  if (!isRunning() || output_->onDevice()) return std::nullopt;
  int route = output_->route();
  QAudioDevice device;
  if (route != kSystemDefault && route >= 0 && route < static_cast<int>(knownDevices_.size())) {
    for (const QAudioDevice& output : QMediaDevices::audioOutputs()) {
      if (output.id() == knownDevices_[static_cast<std::size_t>(route)]) device = output;
    }
  }
  if (device.isNull()) {
    device = QMediaDevices::defaultAudioOutput();
    route = kSystemDefault;
  }
  bindStreamsToThisThread(device);  // when there was no device to open at start
  return output_->start(device, route);
}

SoundRef Engine::loadFile(const QString& path) const {
  requireRunning();
  return loadSound(path);
}

SoundRef Engine::loadSound(const QString& path) {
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
  if (!sound || !isRunning()) return;
  mixer_->stopSound(sound.get());
}

void Engine::noteClockWatched() const {
  clockWatchedNs_.store(steadyNowNs(), std::memory_order_relaxed);
  if (const AudioOutput* output = timingSource_.load()) output->wake();
}

bool Engine::mayRest() const {
  const MixerControl* mixer = clock_.load();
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

void Engine::setVolume(VoiceHandle handle, double volume) {
  mixer().setVolume(handle, volume);
}

void Engine::setPan(VoiceHandle handle, double pan) {
  mixer().setPan(handle, pan);
}

void Engine::setLooping(VoiceHandle handle, bool looping) {
  mixer().setLooping(handle, looping);
}

bool Engine::setLoopFrames(VoiceHandle handle, std::size_t start, std::size_t end) {
  return mixer().setLoopFrames(handle, start, end);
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
  return mixer_ ? mixer_->takeVoicePeak(handle) : 0.0;
}

double Engine::takeMasterPeak() {
  return mixer_ ? mixer_->takeMasterPeak() : 0.0;
}

// The audio thread: no lock, no allocation, nothing the control thread can hold.
std::int64_t Engine::render(float* stereo, std::size_t frames) {
  MixerControl* mixer = clock_.load();
  return mixer != nullptr ? mixer->render(stereo, frames) : 0;
}

}  // namespace ostinel::audio

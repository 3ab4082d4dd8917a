#include "audio/engine.h"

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

}  // namespace

Engine& Engine::instance() {
  static Engine engine(Options{});
  return engine;
}

Engine::Engine(Options options) : options_(options) {}

Engine::~Engine() { deinit(); }

void Engine::init() {
  if (isRunning()) return;
  {
    std::lock_guard lock(mutex_);
    core_ = std::make_unique<MixerCore>(kSampleRate);
    clock_ = core_.get();
  }
  output_ = std::make_unique<AudioOutput>(
      kSampleRate, [this](float* stereo, std::size_t frames) { return render(stereo, frames); });
  timingSource_ = output_.get();
  const QAudioDevice device = options_.useDevice ? QMediaDevices::defaultAudioOutput() : QAudioDevice();
  const AudioOutput::Opened opened = output_->start(device, kSystemDefault).result();
  if (opened.onDevice) {
    kLog.info(std::string(kName) + " plays on " + opened.detail.toStdString());
  } else if (options_.useDevice) {
    kLog.warning(std::string(kName) + " has no audio output (" + opened.detail.toStdString() +
                 "): mixing silently, nothing will be heard");
  }
}

void Engine::deinit() {
  timingSource_ = nullptr;
  if (output_) output_->stop();
  output_.reset();
  std::unique_ptr<MixerCore> core;
  {
    std::lock_guard lock(mutex_);
    clock_ = nullptr;
    core = std::move(core_);
  }
}

bool Engine::isRunning() const { return output_ != nullptr; }

bool Engine::isOnDevice() const { return output_ != nullptr && output_->onDevice(); }

void Engine::requireRunning() const {
  if (!isRunning()) throw std::runtime_error(std::string(kName) + " is not running");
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
  const QAudioDevice fallback = QMediaDevices::defaultAudioOutput();
  const bool followsDefault = output_->route() == kSystemDefault;
  if ((followsDefault || lost) && !fallback.isNull() && fallback.id() != playing.id()) {
    output_->start(fallback, kSystemDefault);  // the answer is not needed: the old one plays on until then
  }
  return lost;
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
  {
    std::lock_guard lock(mutex_);
    core_->stopSound(sound.get());
  }
  collectEnded();
}

std::int64_t Engine::nextFrame() const {
  const MixerCore* core = clock_.load();
  return core != nullptr ? core->nextFrame() : 0;
}

std::int64_t Engine::queuedFrames() const {
  return output_ ? output_->queuedFrames() : 0;
}

std::optional<AudioOutput::Timing> Engine::outputTiming() const {
  const AudioOutput* output = timingSource_.load();
  return output != nullptr ? output->timing() : std::nullopt;
}

VoiceHandle Engine::play(const SoundRef& sound, double volume, double pan, bool paused,
                         std::optional<std::int64_t> startFrame, bool metered) {
  requireRunning();
  if (!sound) throw std::invalid_argument("no sound");
  collectEnded();
  std::optional<VoiceHandle> handle;
  {
    std::lock_guard lock(mutex_);
    handle = core_->play(sound, volume, pan, paused, startFrame, metered);
  }
  if (!handle) {
    throw std::runtime_error(sound->sampleRate() != kSampleRate ? "the sound was not loaded by this engine"
                                                               : "every voice is in use");
  }
  return *handle;
}

bool Engine::isValidVoiceHandle(VoiceHandle handle) const {
  requireRunning();
  std::lock_guard lock(mutex_);
  return core_->isValid(handle);
}

void Engine::setPause(VoiceHandle handle, bool paused, std::optional<std::int64_t> startFrame) {
  requireRunning();
  std::lock_guard lock(mutex_);
  core_->setPause(handle, paused, startFrame);
}

void Engine::seek(VoiceHandle handle, double seconds) {
  requireRunning();
  std::lock_guard lock(mutex_);
  core_->seek(handle, seconds);
}

void Engine::stop(VoiceHandle handle) {
  requireRunning();
  {
    std::lock_guard lock(mutex_);
    core_->stop(handle);
  }
  collectEnded();
}

void Engine::setVolume(VoiceHandle handle, double volume) {
  requireRunning();
  std::lock_guard lock(mutex_);
  core_->setVolume(handle, volume);
}

void Engine::setPan(VoiceHandle handle, double pan) {
  requireRunning();
  std::lock_guard lock(mutex_);
  core_->setPan(handle, pan);
}

void Engine::setLooping(VoiceHandle handle, bool looping) {
  requireRunning();
  std::lock_guard lock(mutex_);
  core_->setLooping(handle, looping);
}

bool Engine::setLoopFrames(VoiceHandle handle, std::size_t start, std::size_t end) {
  requireRunning();
  std::lock_guard lock(mutex_);
  return core_->setLoopFrames(handle, start, end);
}

std::optional<VoiceInfo> Engine::voiceInfo(VoiceHandle handle) const {
  requireRunning();
  std::lock_guard lock(mutex_);
  return core_->info(handle);
}

double Engine::takeVoicePeak(VoiceHandle handle) {
  return core_ ? core_->takeVoicePeak(handle) : 0.0;
}

double Engine::takeMasterPeak() {
  return core_ ? core_->takeMasterPeak() : 0.0;
}

void Engine::collectEnded() {
  std::vector<SoundRef> graveyard;  // dropped after the lock is released
  graveyard.reserve(MixerCore::kMaxVoices);
  std::lock_guard lock(mutex_);
  core_->collectEnded(graveyard);
}

std::int64_t Engine::render(float* stereo, std::size_t frames) {
  std::lock_guard lock(mutex_);
  return core_ ? core_->render(stereo, frames) : 0;
}

}  // namespace ostinel::audio

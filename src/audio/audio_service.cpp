/*
 * Stands between the rest of the program and the engine: every call first checks engine_, which
 * stays null until init() points it at source_, and catches engine exceptions, logging them and
 * answering a neutral value. init() clears stale decodes, applies the stored audio system and
 * buffer size before the engine starts, and then restores a remembered output. Device, audio
 * system and buffer changes await the future the engine hands back from the output's opening
 * thread, roll back when it is refused, and write the choice to preferences on a worker thread
 * through remember(). Loading decodes on a worker thread, and voice edits go through
 * changeVoice(), which leaves ended voices alone.
 */
#include "audio/audio_service.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <QCoro/QCoroFuture>

#include "audio/audio_settings.h"
#include "audio/decoder.h"
#include "base/async.h"
#include "base/known_folders.h"
#include "base/log.h"
#include "base/worker_thread.h"
#include "devices/device_watch.h"
#include "dsp/audio_file_error.h"
#include "dsp/audio_source.h"
#include "dsp/little_endian.h"
#include "dsp/wav_format.h"

namespace ostinel::audio {
namespace {

// Every message of this service goes to the "AudioService" log; kEngine names the engine in those
// messages.
const log::Logger kLog("AudioService");
const std::string kEngine = Engine::kName;

// Reads std::current_exception(), so it must be called from inside a catch block; the description
// is passed once as the message suffix and once as the detail.
void logFailure(const std::string& prefix) {
  const std::string error = async::describe(std::current_exception());
  kLog.severe(prefix + error, error);
}

// Why a file did not load, as the musician reads it; the reader's own words follow where
// they say more than the kind of refusal.
QString loadFailureReason(const std::exception_ptr& failure) {
  // Rethrowing is how the exception's type is recovered from an exception_ptr: AudioFileError
  // kinds get wording for the musician, and any other exception gets its plain description.
  try {
    std::rethrow_exception(failure);
  } catch (const dsp::AudioFileError& e) {
    const QString detail = QString::fromStdString(e.what());
    switch (e.kind()) {
      case dsp::AudioFileError::Kind::notAudio:
        return QStringLiteral("not an audio file Ostinel can play (WAV, FLAC, Ogg, Opus or MP3)");
      case dsp::AudioFileError::Kind::unsupported:
        return QStringLiteral("a WAV format Ostinel cannot play (") + detail + ')';
      case dsp::AudioFileError::Kind::damaged: return QStringLiteral("the file is damaged (") + detail + ')';
      case dsp::AudioFileError::Kind::unreadable: return detail;
    }
    // Reached only for a kind outside the cases listed in the switch.
    return detail;
  } catch (...) {
    return QString::fromStdString(async::describe(std::current_exception()));
  }
}

// Applies `change` when the handle is still valid; a voice that has ended is left alone.
template <typename Change>
void changeVoice(Engine* engine, VoiceHandle handle, const char* failurePrefix, Change change) {
  // Before init() there is no engine, so the change is quietly skipped.
  if (engine == nullptr) return;
  try {
    // The validity check comes first, so a change aimed at a voice that has already ended does
    // nothing; a throw from either the check or the change is logged with failurePrefix.
    if (engine->isValidVoiceHandle(handle)) change(*engine);
  } catch (...) {
    logFailure(failurePrefix);
  }
}

}  // namespace

AudioService& AudioService::instance() {
  // Constructed on the first call.
  static AudioService service(Engine::instance());
  // Also a function-local static, so the connection is made once, after the service exists; from
  // then on every outputsChanged makes the service follow the outputs.
  static const QMetaObject::Connection following =
      QObject::connect(&devices::DeviceWatch::instance(), &devices::DeviceWatch::outputsChanged, &service,
                       [] { service.followOutputs(); });
  return service;
}

std::unique_ptr<AudioService> AudioService::createForTests(Engine& engine) {
  // The constructor is private, so std::make_unique cannot reach it and new is called here
  // instead.
  return std::unique_ptr<AudioService>(new AudioService(engine));
}

QCoro::Task<> AudioService::init() {
  // Must come before readAudioSettings(), which calls through engine_.
  engine_ = &source_;
  // Decodes an earlier run left behind (it crashed, or was killed) would pile up.
  dsp::removeStaleCacheFiles(known_folders::decodeCache().toStdString());
  // Runs before engine_->init(), so the engine starts with the stored audio system and buffer size
  // instead of reopening afterwards.
  readAudioSettings();
  try {
    engine_->init();
    kLog.info(kEngine + " initialized");
  } catch (...) {
    logFailure(kEngine + " init failed: ");
    co_return;
  }
  try {
    // A failure while restoring or listing is caught below and logged only as a warning, because
    // the engine itself is running by then.
    co_await restoreOutputDevice();
    const std::vector<OutputDevice> devices = co_await listOutputDevices();
    if (devices.empty()) co_return;
    // Worked out and reported only: playback stays on the system default (or on the output
    // chosen in an earlier run), which is what the audio settings dialog shows as selected.
    if (const auto preferred = preferredOutputDevice(devices)) {
      kLog.info("Preferred output device: " + preferred->name.toStdString() +
                " (not applied; using the system default)");
    }
  } catch (...) {
    const std::string error = async::describe(std::current_exception());
    kLog.warning("Failed to auto-select output device: " + error);
  }
}

QCoro::Task<> AudioService::dispose() {
  // deinit() comes first because, once the engine has let go of its sounds, this run's decode
  // files are no longer in use.
  if (engine_ != nullptr) engine_->deinit();
  // The engine has let go of every sound; this run's decodes would otherwise stay on disk
  // until the next start.
  dsp::removeOwnCacheFiles(known_folders::decodeCache().toStdString());
  co_return;
}

QCoro::Task<std::vector<OutputDevice>> AudioService::listOutputDevices() {
  if (engine_ == nullptr) co_return std::vector<OutputDevice>{};
  try {
    std::vector<OutputDevice> devices = engine_->listPlaybackDevices();
    kLog.info("Found " + std::to_string(devices.size()) + " output devices via " + kEngine);
    co_return devices;
  } catch (...) {
    logFailure("Error listing output devices: ");
  }
  co_return std::vector<OutputDevice>{};
}

QCoro::Task<bool> AudioService::changeOutputDevice(OutputDevice device) {
  if (engine_ == nullptr) co_return false;
  // The system default has a fixed display name here, and choosing it clears the remembered keys
  // instead of storing an id.
  const bool systemDefault = device.id == OutputDevice::kSystemDefault;
  const QString name = systemDefault ? kSystemDefaultName : device.name;
  try {
    const QFuture<AudioOutput::Opened> switching = engine_->changeDevice(device.id);
    // The answer comes from the opening thread. A device that did not open is turned into an
    // exception, so a refusal and an engine throw share one path: logged, false returned, nothing
    // remembered.
    const AudioOutput::Opened opened = co_await switching;
    if (!opened.onDevice) throw std::runtime_error(opened.detail.toStdString());
  } catch (...) {
    logFailure("Error changing output device: ");
    co_return false;
  }
  kLog.info("Changed output device to: " + name.toStdString() + " via " + kEngine);
  co_await remember([systemDefault, device](Preferences& preferences) {
    // Both keys are removed, so restoreOutputDevice() finds no id on the next run and leaves
    // playback on the default.
    if (systemDefault) {
      preferences.remove(kOutputDeviceKey);
      preferences.remove(kOutputDeviceNameKey);
    } else {
      preferences.setString(kOutputDeviceKey, device.systemId);
      preferences.setString(kOutputDeviceNameKey, device.name);
    }
  });
  co_return true;
}

QCoro::Task<> AudioService::remember(std::function<void(Preferences&)> write) {
  // The write runs on a worker thread; a failure there is only logged, so callers carry on as if
  // it had been stored.
  auto writing = async::onWorkerThread([preferences = preferences_, write]() mutable { write(preferences); });
  try {
    co_await writing;
  } catch (...) {
    logFailure("Error remembering the audio settings: ");
  }
}

// Before the engine starts, so that it opens the output only once, as it was left.
void AudioService::readAudioSettings() {
  // An engine that is already running keeps the settings it was started with; the stored ones are
  // not applied.
  if (engine_->isRunning()) return;  // started by its owner: it stays as it was started
  // An absent or unknown backend text reads as no choice (automatic), and a stored buffer size
  // outside the offered range reads as the default.
  engine_->setBackend(AudioSettings::backendFrom(preferences_.stringValue(AudioSettings::kBackendKey)));
  engine_->setBufferFrames(AudioSettings::bufferFramesFrom(preferences_.intValue(AudioSettings::kBufferFramesKey)));
}

std::optional<AudioIo::Kind> AudioService::chosenBackend() const {
  return engine_ != nullptr ? engine_->options().backend : std::nullopt;
}

AudioIo::Kind AudioService::backendInUse() const {
  return engine_ != nullptr ? engine_->backend() : AudioIo::Kind::silent;
}

std::size_t AudioService::bufferFrames() const {
  // Before init(), the default size from AudioSettings is reported.
  return engine_ != nullptr ? engine_->options().bufferFrames : AudioSettings::kDefaultBufferFrames;
}

QCoro::Task<bool> AudioService::reopened(std::optional<QFuture<AudioOutput::Opened>> reopening,
                                         std::string failurePrefix) {
  // A setter that needed no reopening hands back no future, and that counts as success.
  if (!reopening) co_return true;
  try {
    const AudioOutput::Opened opened = co_await *reopening;
    if (!opened.onDevice) throw std::runtime_error(opened.detail.toStdString());
  } catch (...) {
    logFailure(failurePrefix);
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> AudioService::changeBackend(std::optional<AudioIo::Kind> backend) {
  if (engine_ == nullptr) co_return false;
  // Kept so that a refused reopening can restore the choice that made the output now playing.
  const std::optional<AudioIo::Kind> before = engine_->options().backend;
  const QString text = AudioSettings::backendText(backend);
  if (!co_await reopened(engine_->setBackend(backend), "Error changing the audio system: ")) {
    // The output in use plays on: the engine goes back to the choice that made it.
    engine_->setBackend(before);
    co_return false;
  }
  // Both are logged: the choice, which may be automatic, and the backend actually in use.
  kLog.info("Audio system changed to: " + text.toStdString() + " (in use: " + kindName(engine_->backend()) + ')');
  co_await remember([text](Preferences& preferences) { preferences.setString(AudioSettings::kBackendKey, text); });
  co_return true;
}

QCoro::Task<bool> AudioService::changeBufferFrames(std::size_t frames) {
  if (engine_ == nullptr) co_return false;
  const std::size_t before = engine_->options().bufferFrames;
  if (!co_await reopened(engine_->setBufferFrames(frames), "Error changing the buffer size: ")) {
    engine_->setBufferFrames(before);
    co_return false;
  }
  // Read back from the engine instead of using `frames`, so the log and the stored value show what
  // the engine holds after the call.
  const int chosen = static_cast<int>(engine_->options().bufferFrames);
  kLog.info("Buffer size changed to: " + std::to_string(chosen) + " frames");
  co_await remember([chosen](Preferences& preferences) { preferences.setInt(AudioSettings::kBufferFramesKey, chosen); });
  co_return true;
}

int AudioService::currentOutputDevice() const {
  return engine_ != nullptr ? engine_->currentDevice() : OutputDevice::kSystemDefault;
}

void AudioService::followOutputs() {
  if (engine_ == nullptr) return;
  // A value here is the name of a device that was lost while following the outputs.
  if (const std::optional<QString> lost = engine_->followOutputs()) {
    kLog.warning("Output device lost: " + lost->toStdString() + "; playing on the system default");
    emit outputDeviceLost(*lost);
  }
  // Emitted on every change, whether or not a device was lost.
  emit outputDevicesChanged();
}

// The output chosen in an earlier run: found by the platform's id, or by its name when the
// id has changed (some systems number their devices anew); absent, playback stays on the
// system default.
QCoro::Task<> AudioService::restoreOutputDevice() {
  const std::optional<QString> id = preferences_.stringValue(kOutputDeviceKey);
  // An empty stored id counts as no choice, just like a missing one.
  if (!id || id->isEmpty()) co_return;
  // Without a stored name, the id doubles as the name for the fallback search and the log.
  const QString name = preferences_.stringValue(kOutputDeviceNameKey).value_or(*id);
  const std::vector<OutputDevice> devices = engine_->listPlaybackDevices();
  // The platform id is tried first; the name is tried only when no device has that id.
  auto found =
      std::find_if(devices.begin(), devices.end(), [&](const OutputDevice& d) { return d.systemId == *id; });
  if (found == devices.end()) {
    found =
        std::find_if(devices.begin(), devices.end(), [&](const OutputDevice& d) { return d.name == name; });
  }
  if (found == devices.end()) {
    kLog.warning("Remembered output device " + name.toStdString() +
                 " is not connected: using the system default");
    co_return;
  }
  const OutputDevice device = *found;
  // changeOutputDevice() stores this device's current systemId, so a device found by its name gets
  // its new id remembered for next time.
  co_await changeOutputDevice(device);
}

QCoro::Task<SoundRef> AudioService::loadFile(QString path, std::function<void(int percent)> onProgress) {
  if (engine_ == nullptr) co_return SoundRef{};
  try {
    // Inside the try, so a failure here is reported through loadFailed like any other failed load.
    engine_->requireRunning();
    // Decoding a long file takes seconds: never on the event loop. Its progress goes back to
    // the loop, once a percent, and never after the load has answered.
    const auto alive = std::make_shared<std::atomic<bool>>(true);
    // last starts at -1, so the first report always passes. Later reports post only when the whole
    // percent changes: fractions 0.421 and 0.428 both give 42, and only the first is posted.
    auto report = [this, alive, onProgress, last = -1](double fraction) mutable {
      const int percent = static_cast<int>(fraction * 100);
      if (!onProgress || percent == last) return;
      last = percent;
      // Queued to the thread this object lives on, so onProgress runs on the event loop and not on
      // the decoding thread.
      QMetaObject::invokeMethod(this, [alive, onProgress, percent] {
        if (alive->load()) onProgress(percent);
      });
    };
    auto load = async::onWorkerThread([path, report]() mutable {
      return decodeFile(QFile::encodeName(path).toStdString(), Engine::kSampleRate, report);
    });
    // The guard is destroyed when the coroutine leaves this scope, on return or on a throw, so
    // either way progress stops before the caller sees the result.
    const auto finished = qScopeGuard([alive] { alive->store(false); });
    const SoundRef sound = co_await load;
    co_return SoundRef(sound);
  } catch (...) {
    logFailure("Error loading file '" + path.toStdString() + "': ");
    // Called within the catch, so loadFailureReason() can still reach the current exception.
    emit loadFailed(path, loadFailureReason(std::current_exception()));
  }
  co_return SoundRef{};
}

std::chrono::microseconds AudioService::soundLength(const SoundRef& sound) const {
  if (engine_ == nullptr || !sound) return std::chrono::microseconds{0};
  // The engine's length is in seconds; 2.5 s becomes 2,500,000 µs, rounded to the nearest
  // microsecond.
  return std::chrono::microseconds{std::llround(engine_->length(sound) * 1e6)};
}

QCoro::Task<std::optional<VoiceHandle>> AudioService::play(SoundRef sound, PlayOptions options) {
  if (engine_ == nullptr) co_return std::nullopt;
  try {
    // metered=true: voices started through the service are metered, which takeVoicePeak() reads.
    co_return engine_->play(sound, options.volume, options.pan, options.paused, options.startFrame,
                            /*metered=*/true);
  } catch (...) {
    logFailure("Error playing file: ");
  }
  co_return std::nullopt;
}

void AudioService::setPause(VoiceHandle handle, bool paused, std::optional<std::int64_t> startFrame) {
  changeVoice(engine_, handle,
              "Error setting pause: ", [&](Engine& e) { e.setPause(handle, paused, startFrame); });
}

void AudioService::seek(VoiceHandle handle, std::chrono::microseconds position) {
  // Converted to seconds for the engine: 1,500,000 µs becomes 1.5.
  const double seconds = static_cast<double>(position.count()) / 1e6;
  changeVoice(engine_, handle, "Error seeking: ", [&](Engine& e) { e.seek(handle, seconds); });
}

QCoro::Task<> AudioService::stop(VoiceHandle handle) {
  if (engine_ == nullptr) co_return;
  try {
    engine_->stop(handle);  // the voice has ended when this returns
  } catch (...) {
    logFailure("Error stopping handle: ");
  }
}

QCoro::Task<> AudioService::setVolume(VoiceHandle handle, double volume) {
  changeVoice(engine_, handle, "Error setting volume: ", [&](Engine& e) { e.setVolume(handle, volume); });
  co_return;
}

QCoro::Task<> AudioService::setPan(VoiceHandle handle, double pan) {
  // The pan is clamped before it reaches the engine: 1.7 becomes 1.0 and -3 becomes -1.
  const double clamped = std::clamp(pan, -1.0, 1.0);
  changeVoice(engine_, handle, "Error setting pan: ", [&](Engine& e) { e.setPan(handle, clamped); });
  co_return;
}

void AudioService::setLooping(VoiceHandle handle, bool looping) {
  changeVoice(engine_, handle, "Error setting looping: ", [&](Engine& e) { e.setLooping(handle, looping); });
}

void AudioService::stopAt(VoiceHandle handle, std::int64_t frame) {
  changeVoice(engine_, handle, "Error stopping handle: ", [&](Engine& e) { e.stopAt(handle, frame); });
}

void AudioService::loopFrames(VoiceHandle handle,
                              std::optional<std::pair<std::int64_t, std::int64_t>> region) {
  changeVoice(engine_, handle, "Error setting the loop: ", [&](Engine& e) {
    // Bounds are set only for a region that starts at 0 or later and ends after it starts; (100,
    // 50) sets none. Looping itself follows whether a region was given at all, so nullopt turns it
    // off.
    if (region && region->first >= 0 && region->first < region->second) {
      e.setLoopFrames(handle, static_cast<std::size_t>(region->first),
                      static_cast<std::size_t>(region->second),
                      /*pastEnd=*/true);
    }
    e.setLooping(handle, region.has_value());
  });
}

double AudioService::takeVoicePeak(VoiceHandle handle) {
  // Before init(), every peak reads as silence (0.0).
  return engine_ ? engine_->takeVoicePeak(handle) : 0.0;
}

double AudioService::takeMasterPeak() {
  return engine_ ? engine_->takeMasterPeak() : 0.0;
}

QCoro::Task<QString> AudioService::generateClick() {
  // Each mono 16-bit frame takes two bytes, so the data is 4410 × 2 = 8820 bytes.
  constexpr std::uint32_t kFrames = 4410;      // 100 ms at 44100 Hz, mono
  constexpr std::uint32_t kPulseFrames = 882;  // the first 20 ms at +30000
  const QString path = known_folders::temporary() + QStringLiteral("/calibration_click.wav");
  const auto header = dsp::canonicalWavHeader(kFrames * 2, 44100, 1);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  // resize zero-fills everything after the header, so the frames after the pulse are silent.
  bytes.resize(header.size() + kFrames * 2, 0);
  // Each of the first 882 frames gets a little-endian 16-bit sample at byte offset header + 2·i,
  // which is 1764 bytes of pulse.
  for (std::uint32_t i = 0; i < kPulseFrames; ++i) dsp::le::putU16(&bytes[header.size() + 2 * i], 30000);
  QFile file(path);
  // A short write counts as a failure, the same as a file that cannot be opened.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size())) {
    throw std::runtime_error("Cannot write file '" + path.toStdString() +
                             "': " + file.errorString().toStdString());
  }
  co_return path;
}

}  // namespace ostinel::audio

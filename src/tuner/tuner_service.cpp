#include "tuner/tuner_service.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "base/known_folders.h"
#include "dsp/tone_wav_p.h"

namespace ostinel::tuner {

struct TunerService::State {
  explicit State(audio::TonePlayer& p) : player(p) {}
  audio::TonePlayer& player;
  std::optional<audio::VoiceHandle> voice;
  double volume = 0.5;
  // Every request takes the next ticket; a start that finds a newer ticket after its wait
  // gives up, so the latest request decides what sounds.
  std::uint64_t latestTicket = 0;

  void stopVoice() {
    if (voice) player.stop(*std::exchange(voice, std::nullopt));
  }
};

namespace {

// Written whole under a temporary name and then renamed, so that an interrupted write never
// leaves a short file behind to be reused.
void writeToneFile(const QString& path, double frequency) {
  const std::vector<std::uint8_t> bytes = dsp::detail::sineToneWav(frequency);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size()) ||
      !file.commit()) {
    throw std::runtime_error("Cannot write the tone file " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
}

}  // namespace

TunerService::TunerService(audio::TonePlayer& player) : state_(std::make_shared<State>(player)) {}

TunerService::~TunerService() {
  ++state_->latestTicket;
  state_->stopVoice();
}

QString TunerService::tonePath(double frequency) {
  return known_folders::temporary() + QLatin1Char('/') +
         QString::fromStdString(dsp::detail::toneFileName(frequency));
}

QCoro::Task<> TunerService::playTone(double frequency) {
  const std::shared_ptr<State> state = state_;
  state->stopVoice();
  const std::uint64_t ticket = ++state->latestTicket;
  const QString path = tonePath(frequency);
  if (!QFile::exists(path)) writeToneFile(path, frequency);
  const audio::SoundRef sound = co_await state->player.loadFile(path);
  if (ticket != state->latestTicket || !sound) co_return;
  state->stopVoice();  // nothing should sound here, but never let two voices overlap
  // Only whole periods loop, so the tone repeats without a click; the file stays as written.
  const dsp::detail::ToneLoop region = dsp::detail::toneLoop(frequency);
  const audio::LoopFrames loop{region.start, region.end};
  const audio::VoiceHandle voice = state->player.play(sound, state->volume, loop);
  if (voice != 0) state->voice = voice;  // 0: the engine refused to play
}

QCoro::Task<> TunerService::stopTone() {
  ++state_->latestTicket;
  state_->stopVoice();
  co_return;
}

void TunerService::setVolume(double volume) {
  state_->volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
  if (state_->voice) state_->player.setVolume(*state_->voice, state_->volume);
}

double TunerService::volume() const {
  return state_->volume;
}

std::optional<audio::VoiceHandle> TunerService::voice() const {
  return state_->voice;
}

}  // namespace ostinel::tuner

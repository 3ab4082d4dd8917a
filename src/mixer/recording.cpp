// One take onto the armed track: count-in, recorder, the other tracks playing along, and
// the finished file landing on the track with the latency correction in force.
#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "base/console.h"
#include "base/known_folders.h"
#include "mixer/takes.h"

namespace ostinel {
namespace {

const Track* firstArmed(const std::vector<Track>& tracks) {
  for (const Track& track : tracks) {
    if (track.isRecArmed) return &track;
  }
  return nullptr;
}

// "Rec: " + local minute + ":" + local second, without leading zeros.
QString takeName(WallClock::time_point now) {
  const std::time_t t = WallClock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  return QStringLiteral("Rec: %1:%2").arg(local.tm_min).arg(local.tm_sec);
}

std::optional<recorder::InputDevice> toRecorderDevice(const std::optional<AudioInputDevice>& device) {
  if (!device) return std::nullopt;
  return recorder::InputDevice{device->id, device->label};
}

}  // namespace

QCoro::Task<> Takes::toggleRecord() {
  if (state().isRecording) {
    co_await finishTake();
  } else {
    co_await startTake();
  }
}

QCoro::Task<> Takes::startTake() {
  // A take is already counting in: it goes ahead, the second press is not a second take.
  if (state().isCountInActive) co_return;
  if (firstArmed(state().tracks) == nullptr) {
    console::printLine("Cannot start recording: No tracks armed.");
    co_return;
  }
  // Running playback would go on beside the take and its auto-stop timer would end it.
  if (state().isPlaying) co_await transport_.stopPlayback();

  std::optional<std::int64_t> countInEnd;
  if (const int clicks = state().countInClicks(); clicks > 0) {
    store_.install(state().copyWith({.isCountInActive = true}));
    metronome_.setVisualOnly(state().metronomeMode == MetronomeMode::visual);
    // The count-in's clicks and the take are one grid: the take begins on the bar line after
    // the last click, so its first frame is the one of a bar; a count that is no whole bar
    // begins within one, the beats before it silent. With the metronome off for the take, it
    // plays the count-in's beats only.
    const audio::CountIn countIn =
        audio::planCountIn(playback_.outputFrame() + Transport::framesOf(Transport::kStartLead), clicks,
                           state().beatsPerBar, state().bpm, dsp::kMixRate);
    const bool countInOnly = state().metronomeMode == MetronomeMode::disabled;
    metronome_.startAt(countIn.grid.anchorFrame,
                       countInOnly ? std::optional<long long>(countIn.takeBeat) : std::nullopt,
                       countIn.firstClickFrame());
    if (state().bpm > 0) countInEnd = countIn.takeFrame();
    const long beatMs = state().bpm > 0 ? std::lround(60000.0 / state().bpm) : 0;
    const long countInMs = clicks * beatMs;
    console::printLine("Count-In: Waiting " + std::to_string(countInMs) + " ms (" + std::to_string(clicks) +
                       " beats at " + std::to_string(state().bpm) + " BPM)");
    co_await scheduler_.delay(Millis(countInMs));
    if (state().metronomeMode == MetronomeMode::disabled) metronome_.stop();
    store_.install(state().copyWith({.isCountInActive = false}));
  }

  // A reset or a cleared track during the count-in may have disarmed it. From here on the
  // take's track is fixed until the take ends.
  const Track* armed = firstArmed(state().tracks);
  if (armed == nullptr) {
    console::printLine("Cannot start recording: No tracks armed.");
    co_return;
  }
  const int trackId = armed->id;
  store_.install(state().copyWith({.currentPosition = Micros(0)}));
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(scheduler_.now().time_since_epoch()).count();
  const QString path = known_folders::applicationSupport() + QStringLiteral("/rec_%1.wav").arg(millis);
  console::printLine("Starting recording to: " + path.toStdString());
  // Known as this run's own before the file exists: a crash finds it, and Quit knows it as
  // work to keep or to give up.
  files_.ownTakes.insert(path);
  files_.journal().noteTake(trackId, path, QDateTime::fromMSecsSinceEpoch(millis));

  // The take begins on the frame the backing starts on; the recorder cuts it from the input
  // at the frame heard with it.
  takeStartFrame_ = countInEnd.value_or(playback_.outputFrame() + Transport::framesOf(Transport::kStartLead));
  const bool started = co_await recorder_.start(path, toRecorderDevice(state().selectedInputDevice),
                                                takeStartFrame_ + latencyRemainderFrames());
  if (!started) {
    console::printLine("Recording FAILED to start.");
    co_return;
  }
  files_.journal().noteTakeMade(path);  // what a later run knows the take by, besides its name
  QObject::disconnect(amplitudeSubscription_);
  amplitudeSubscription_ = connect(&recorder_, &recorder::Recorder::amplitude, this,
                                   [this](double dbfs) { transport_.updateInputLevel(dbfs); });
  takeTrackId_ = trackId;
  store_.install(state().copyWith({.isRecording = true}));
  co_await transport_.startPlayback(takeStartFrame_);
}

// A take is placed back by the latency correction, in whole milliseconds. When that is the
// last calibration's measure, what the measure holds beyond the whole milliseconds is taken
// up where the take is cut from the input, so the take lines up to the frame.
std::int64_t Takes::latencyRemainderFrames() const {
  if (!calibratedFrames_) return 0;
  const double ms = static_cast<double>(*calibratedFrames_) * 1000.0 / dsp::kMixRate;
  if (std::lround(ms) != state().globalLatencyCorrection) return 0;  // set by hand since
  return std::llround(static_cast<double>(*calibratedFrames_) -
                      state().globalLatencyCorrection * dsp::kMixRate / 1000.0);
}

QCoro::Task<> Takes::finishTake() {
  console::printLine("Stopping recording...");
  const std::optional<QString> path = co_await recorder_.stop();
  co_await transport_.stopPlayback();
  console::printLine("Recording stopped. Path: " + (path ? path->toStdString() : std::string("null")));
  QObject::disconnect(amplitudeSubscription_);
  transport_.updateInputLevel(-160.0);
  store_.install(state().copyWith({.isRecording = false, .isCountInActive = false}));

  if (!path) {
    console::printLine("Recording path was null on stop.");
    co_return;
  }
  // The track the take started on, whatever the arming says now.
  const std::optional<int> target = std::exchange(takeTrackId_, std::nullopt);
  const bool targetExists = target && std::any_of(state().tracks.begin(), state().tracks.end(),
                                                  [&](const Track& t) { return t.id == *target; });
  if (!targetExists) {
    console::printLine("No armed track found to assign recording.");
    co_return;
  }
  const int trackId = *target;
  console::printLine("Processing recording for track " + std::to_string(trackId) + "...");
  const int correction = state().globalLatencyCorrection;
  console::printLine("Saving track with latency correction: " + std::to_string(correction) + " ms");

  const audio::SoundRef sound = co_await playback_.loadFile(*path);
  console::printLine(sound ? std::string("Source loaded successfully set into track.")
                           : "FAILED TO LOAD SOURCE from path: " + path->toStdString());

  const QString name = takeName(scheduler_.now());
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  store_.installTracks(store_.tracksWith(trackId, [&](const Track& t) {
    // A take the engine cannot load still lands on the track, but without audio.
    return t.copyWith({.name = name,
                       .isRecArmed = false,
                       .audioFilePath = *path,
                       .source = sound,
                       .latencyCorrection = correction,
                       .clearSource = sound == nullptr});
  }));
  transport_.recalculateMaxDuration();
  // What the take replaced stays on disk, held by this step, until Quit decides on it.
  store_.recordStep(before, QStringLiteral("Record take on Track %1").arg(trackId + 1));
}

QCoro::Task<> Takes::onTakeInterrupted(bool diskFull, QString reason) {
  if (!state().isRecording) co_return;  // already stopping
  console::printLine("Recording interrupted: " + reason.toStdString());
  // Ended as if the musician had pressed stop: the track gets what was recorded.
  co_await finishTake();
  emit store_.notice(diskFull ? QStringLiteral("DISK FULL - RECORDING STOPPED!")
                              : QStringLiteral("Recording stopped: ") + reason);
}

}  // namespace ostinel

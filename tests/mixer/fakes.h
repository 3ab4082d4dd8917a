/*
 * Test doubles for the audio playback, metronome, recorder, file picker, project service and
 * project view that the mixer controller calls. Each fake answers from public fields that a test
 * sets beforehand and logs what it was asked into vectors or maps, so a test can check both the
 * outcome and the order of requests. FakePlayback only knows sounds registered through addSound:
 * loadFile looks them up by path, and play hands out handles whose Voice records are updated by
 * later per-handle calls. FakeProjectView can cancel a WorkProgress inside showProgress. The
 * project service's file exports check that same progress after writing, which lets a test
 * simulate a user cancelling an export.
 */
#pragma once

// Hand-driven stand-ins for the services the mixer controller drives. Each records what it
// was asked in order, so tests can check both the effect and the sequence.

#include <QFile>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/metronome.h"
#include "audio/playback.h"
#include "mixer/file_picker.h"
#include "mixer/project_view.h"
#include "project/project_service.h"
#include "recorder/recorder.h"

namespace ostinel::testing {

// Playback double whose whole state is public, so tests both arrange it and inspect it afterwards.
class FakePlayback : public audio::Playback {
 public:
  // Everything that was requested for one voice handle: it starts from the play options and is
  // overwritten by the later calls that take that handle.
  struct Voice {
    audio::SoundRef sound;
    double volume;
    double pan;
    bool paused;
    std::optional<std::chrono::microseconds> seekedTo;
    bool stopped = false;
    std::optional<std::int64_t> startFrame = std::nullopt;
    std::optional<std::int64_t> stopFrame = std::nullopt;  // stopAt's
    std::optional<std::pair<std::int64_t, std::int64_t>> loop = std::nullopt;
  };

  // A sound the fake "decodes" for `path`, with its length.
  audio::SoundRef addSound(const QString& path, std::chrono::microseconds length) {
    // The aliasing constructor makes the SoundRef share ownership of a fresh int, so each call
    // yields a distinct pointer that serves as a key in lengths and as identity in voiceOf.
    auto owner = std::make_shared<int>(0);
    audio::SoundRef sound(owner, reinterpret_cast<const audio::Sound*>(owner.get()));  // never dereferenced
    // Registering the same path again replaces its entry, and the earlier sound's length stays in
    // lengths.
    sounds[path] = sound;
    lengths[sound.get()] = length;
    return sound;
  }

  QCoro::Task<> init() override { co_return; }
  QCoro::Task<> dispose() override {
    disposed = true;
    co_return;
  }
  bool hasEngine() const override { return true; }
  QCoro::Task<std::vector<audio::OutputDevice>> listOutputDevices() override {
    // Returns a copy, so a test may edit outputs later without changing a list the controller
    // already holds.
    co_return std::vector<audio::OutputDevice>(outputs);
  }
  QCoro::Task<bool> changeOutputDevice(audio::OutputDevice device) override {
    // The requested id is logged before the acceptance check, so refused changes appear in
    // outputChanges too.
    outputChanges.push_back(device.id);
    if (!acceptOutputChange) co_return false;
    currentOutput = device.id;
    co_return true;
  }
  int currentOutputDevice() const override { return currentOutput; }
  std::optional<audio::AudioIo::Kind> chosenBackend() const override { return backendChoice; }
  audio::AudioIo::Kind backendInUse() const override { return backendPlaying; }
  QCoro::Task<bool> changeBackend(std::optional<audio::AudioIo::Kind> backend) override {
    backendChanges.push_back(backend);
    if (!acceptAudioChange) co_return false;
    backendChoice = backend;
    // An automatic choice (nullopt) reports pulse as the backend in use.
    backendPlaying = backend.value_or(audio::AudioIo::Kind::pulse);
    co_return true;
  }
  std::size_t bufferFrames() const override { return buffer; }
  QCoro::Task<bool> changeBufferFrames(std::size_t frames) override {
    // Like changeBackend, the request is logged first and acceptAudioChange decides the outcome;
    // one flag governs both.
    bufferChanges.push_back(frames);
    if (!acceptAudioChange) co_return false;
    buffer = frames;
    co_return true;
  }

  QCoro::Task<audio::SoundRef> loadFile(QString path, std::function<void(int)> onProgress = {}) override {
    // Progress percentages are reported before the lookup, so a path that then fails still reports
    // them.
    if (onProgress && decodePercents.contains(path)) {
      for (const int percent : decodePercents[path]) onProgress(percent);
    }
    // Every attempt is logged, including failed ones; the undo tests count this vector to prove
    // that nothing was decoded again.
    loaded.push_back(path);
    const auto it = sounds.find(path);
    if (it == sounds.end()) {
      const auto why = failReasons.find(path);
      // The reason comes from failReasons when the path has one; either way the caller receives an
      // empty SoundRef.
      emit loadFailed(path, why == failReasons.end() ? QStringLiteral("file not found") : why->second);
      co_return audio::SoundRef{};
    }
    // Returns a copy of the stored ref, so the voice's sound compares equal to what addSound
    // returned.
    co_return audio::SoundRef(it->second);
  }
  std::chrono::microseconds soundLength(const audio::SoundRef& sound) const override {
    const auto it = lengths.find(sound.get());
    // An unregistered or empty sound has length zero.
    return it == lengths.end() ? std::chrono::microseconds(0) : it->second;
  }
  std::int64_t outputFrame() const override { return frame; }
  QCoro::Task<std::optional<audio::VoiceHandle>> play(audio::SoundRef sound,
                                                      audio::PlayOptions options) override {
    // A refused play consumes no handle.
    if (refusePlay) co_return std::nullopt;
    // Handles start at 1 and only grow, so a handle is never reused within one fake.
    const audio::VoiceHandle handle = nextHandle++;
    // The voice starts unseeked and not stopped; stopFrame and loop take their defaults.
    voices[handle] =
        Voice{sound, options.volume, options.pan, options.paused, std::nullopt, false, options.startFrame};
    co_return handle;
  }
  void setPause(audio::VoiceHandle h, bool paused, std::optional<std::int64_t> startFrame) override {
    // at() throws std::out_of_range for a handle that play never returned; the other per-handle
    // setters behave the same way.
    voices.at(h).paused = paused;
    voices.at(h).startFrame = startFrame;
  }
  void seek(audio::VoiceHandle h, std::chrono::microseconds position) override {
    voices.at(h).seekedTo = position;
  }
  QCoro::Task<> stop(audio::VoiceHandle h) override {
    voices.at(h).stopped = true;
    co_return;
  }
  QCoro::Task<> setVolume(audio::VoiceHandle h, double volume) override {
    voices.at(h).volume = volume;
    co_return;
  }
  QCoro::Task<> setPan(audio::VoiceHandle h, double pan) override {
    voices.at(h).pan = pan;
    co_return;
  }
  void setLooping(audio::VoiceHandle, bool) override {}
  void stopAt(audio::VoiceHandle h, std::int64_t at) override { voices.at(h).stopFrame = at; }
  void loopFrames(audio::VoiceHandle h,
                  std::optional<std::pair<std::int64_t, std::int64_t>> region) override {
    voices.at(h).loop = region;
  }
  double takeVoicePeak(audio::VoiceHandle h) override {
    const auto it = voicePeaks.find(h);
    // Reading a peak also clears it: with voicePeaks[1] = 0.7, the first call returns 0.7 and the
    // next returns 0.0 until a test sets it again.
    return it == voicePeaks.end() ? 0.0 : std::exchange(it->second, 0.0);
  }
  // Same take-once behaviour for the master peak.
  double takeMasterPeak() override { return std::exchange(masterPeak, 0.0); }
  // co_return of a member would move out of it (QCoro takes any lvalue as movable).
  QCoro::Task<QString> generateClick() override { co_return QString(clickPath); }

  // The voice that plays `sound` most recently.
  const Voice* voiceOf(const audio::SoundRef& sound) const {
    const Voice* found = nullptr;
    // Walks voices in ascending handle order and keeps the last match, which is the highest handle
    // and so the latest play; stopped voices still count, and nullptr means none.
    for (const auto& [h, v] : voices) {
      if (v.sound == sound) found = &v;
    }
    return found;
  }

  std::map<QString, audio::SoundRef> sounds;
  std::map<QString, std::vector<int>> decodePercents;  // told to loadFile's onProgress, in order
  std::map<QString, QString> failReasons;              // why a file without a sound fails ("file not found")
  // Keyed by the raw pointer inside each SoundRef that addSound made.
  std::map<const audio::Sound*, std::chrono::microseconds> lengths;
  std::map<audio::VoiceHandle, Voice> voices;
  std::vector<QString> loaded;
  std::map<audio::VoiceHandle, double> voicePeaks;  // what the engine "measured", taken once
  double masterPeak = 0.0;
  audio::VoiceHandle nextHandle = 1;
  std::int64_t frame = 0;  // the output frame "now"
  bool refusePlay = false;
  bool disposed = false;
  QString clickPath = QStringLiteral("click.wav");
  std::vector<audio::OutputDevice> outputs;
  std::vector<int> outputChanges;  // the ids asked for, in order
  int currentOutput = audio::OutputDevice::kSystemDefault;
  bool acceptOutputChange = true;
  std::optional<audio::AudioIo::Kind> backendChoice;  // automatic
  audio::AudioIo::Kind backendPlaying = audio::AudioIo::Kind::pulse;
  std::size_t buffer = 1024;
  std::vector<std::optional<audio::AudioIo::Kind>> backendChanges;  // asked for, in order
  std::vector<std::size_t> bufferChanges;
  bool acceptAudioChange = true;
};

// Metronome double that records its settings and lets a test fire ticks by hand.
class FakeMetronome : public audio::Metronome {
 public:
  QCoro::Task<> init() override { co_return; }
  void start() override {
    running = true;
    ++starts;
  }
  void startAt(std::int64_t frame, std::optional<long long> beats, std::int64_t heardFrom,
               std::optional<audio::SongLoop> songLoop) override {
    // Going through start() means starts counts both kinds of start and running is set. The fields
    // below keep only the last startAt's arguments.
    start();
    firstBeat = frame;
    beatLimit = beats;
    audibleFrom = heardFrom;
    loop = songLoop;
  }
  void stop() override { running = false; }
  void dispose() override { disposed = true; }
  void setBpm(int v) override { bpm_ = v; }
  void setBeatsPerBar(int v) override { beats_ = v; }
  void setVolume(double v) override { volume_ = v; }
  void setVisualOnly(bool v) override { visualOnly = v; }
  bool isRunning() const override { return running; }
  bool isVisualOnly() const override { return visualOnly; }
  int bpm() const override { return bpm_; }
  int beatsPerBar() const override { return beats_; }
  double volume() const override { return volume_; }
  // Lets a test drive a beat, reaching whatever is connected to onTick.
  void tick() { emit onTick(); }
  // Counts connections to onTick, so a test can check that listeners were attached or
  // disconnected.
  int tickListeners() const { return receivers(SIGNAL(onTick())); }

  bool running = false;
  bool visualOnly = false;
  bool disposed = false;
  int starts = 0;
  std::optional<std::int64_t> firstBeat;  // of the last startAt
  std::optional<long long> beatLimit;
  std::int64_t audibleFrom = 0;
  std::optional<audio::SongLoop> loop;
  int bpm_ = 0;
  int beats_ = 0;
  double volume_ = -1;
};

// Recorder double that logs every start and simulates the take file on disk.
class FakeRecorder : public recorder::Recorder {
 public:
  QCoro::Task<> init() override { co_return; }
  QCoro::Task<std::vector<recorder::InputDevice>> listInputDevices() override {
    // Throwing inside the coroutine surfaces the error where the caller awaits the listing.
    if (failListing) throw std::runtime_error("no audio server");
    co_return std::vector<recorder::InputDevice>(devices);
  }
  QCoro::Task<> openInput(std::optional<recorder::InputDevice> device) override {
    // No device records "default" as the opened input.
    openedInput = device ? device->id : QStringLiteral("default");
    co_return;
  }
  QCoro::Task<> closeInput() override {
    openedInput.reset();
    co_return;
  }
  QCoro::Task<bool> start(QString path, std::optional<recorder::InputDevice> device,
                          std::optional<std::int64_t> fromOutputFrame) override {
    // Path, device and frame are logged before the acceptance check, so refused starts show up
    // too.
    starts.push_back({path, device});
    startFrames.push_back(fromOutputFrame);
    if (!acceptStart) co_return false;
    running = path;
    QFile file(path);
    // An accepted start leaves a small file at the path. A failed open is ignored, and the start
    // still reports success.
    if (file.open(QIODevice::WriteOnly)) file.write("RIFF");
    co_return true;
  }
  QCoro::Task<std::optional<QString>> stop() override {
    std::optional<QString> path = running;
    // onStop runs before the path is returned, so a test hook can write the file and register its
    // sound first. With no take running, stop returns nullopt and onStop is not called.
    if (path && onStop) onStop(*path);
    running.reset();
    co_return path;
  }
  QCoro::Task<bool> isRecording() override { co_return running.has_value(); }
  int takeBytesPerSecond() const override { return bytesPerSecond; }
  std::vector<recorder::TakeBreak> outputBreaksOfLastTake() const override { return breaks; }
  void emitAmplitude(double dbfs) { emit amplitude(dbfs); }
  void emitInterrupted(bool diskFull, const QString& reason) { emit interrupted(diskFull, reason); }

  // The same breaks are reported for every take until a test changes them.
  std::vector<recorder::TakeBreak> breaks;  // the output's, during every take
  std::vector<std::pair<QString, std::optional<recorder::InputDevice>>> starts;
  std::vector<std::optional<std::int64_t>> startFrames;  // each start's output frame
  std::optional<QString> openedInput;                    // the input kept open ("default")
  std::vector<recorder::InputDevice> devices;
  std::optional<QString> running;
  std::function<void(const QString&)> onStop;  // e.g. write the recorded file
  bool acceptStart = true;
  bool failListing = false;
  int bytesPerSecond = 176400;
};

// File picker double: either throws, or returns answer unchanged.
class FakeFilePicker : public FilePicker {
 public:
  QCoro::Task<std::optional<QString>> openAudioFile() override {
    if (fail) throw std::runtime_error("portal unavailable");
    co_return std::optional<QString>(answer);
  }
  std::optional<QString> answer;
  bool fail = false;
};

class FakeProjectService : public project::ProjectService {
 public:
  QCoro::Task<std::optional<QString>> saveProject(project::ProjectDocument document, QString path,
                                                  project::ProgressRef) override {
    // Document and path are recorded before the saveWorks check. A failing save touches no file
    // and returns nullopt.
    saved.push_back(document);
    savedTo.push_back(path);
    if (!saveWorks) co_return std::nullopt;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write("PK-archive");
    // The path is returned even if the file could not be opened.
    co_return path;
  }
  QCoro::Task<project::ProjectLoadResult> loadProject(QString path, project::ProgressRef) override {
    calls.push_back("load " + path.toStdString());
    // Returns a copy of toLoad whatever the path.
    co_return project::ProjectLoadResult(toLoad);
  }
  QCoro::Task<std::optional<QByteArray>> exportMixdownToWavBytes(std::vector<project::ProjectTrack> tracks,
                                                                 double masterVolume) override {
    // std::to_string prints a double with six decimals, so a master of 1.0 is logged as "master
    // 1.000000".
    calls.push_back("mixdown wav " + std::to_string(tracks.size()) + " master " +
                    std::to_string(masterVolume));
    co_return std::optional<QByteArray>(result);
  }
  QCoro::Task<std::optional<QByteArray>> exportMixdownToBytes(std::vector<project::ProjectTrack> tracks,
                                                              double masterVolume) override {
    calls.push_back("mixdown mp3 " + std::to_string(tracks.size()) + " master " +
                    std::to_string(masterVolume));
    co_return std::optional<QByteArray>(result);
  }
  // The file exports write `result` into the given file, unless the progress is cancelled.
  QCoro::Task<bool> exportMixdownToWavFile(std::vector<project::ProjectTrack> tracks, double masterVolume,
                                           QString path, project::ProgressRef progress) override {
    calls.push_back("mixdown wav " + std::to_string(tracks.size()) + " master " +
                    std::to_string(masterVolume));
    // Dereferences the ProgressRef, so these exports need a non-null progress.
    co_return writeResult(path, *progress);
  }
  QCoro::Task<bool> exportMixdownToMp3File(std::vector<project::ProjectTrack> tracks, double masterVolume,
                                           QString path, project::ProgressRef progress) override {
    calls.push_back("mixdown mp3 " + std::to_string(tracks.size()) + " master " +
                    std::to_string(masterVolume));
    co_return writeResult(path, *progress);
  }
  bool writeResult(const QString& path, const WorkProgress& progress) {
    // The path is recorded before anything can fail, so exportedInto lists every attempted file.
    exportedInto.push_back(path);
    QFile file(path);
    // Opening is evaluated first. With result unset, the file is still created or truncated empty
    // before false is returned.
    if (!file.open(QIODevice::WriteOnly) || !result) return false;
    file.write(*result);
    // The bytes are written even when cancelled. A cancelled export leaves a full file on disk but
    // reports false.
    return !progress.isCancelled();
  }
  // The mix export's two passes: `measured` (the loudness only when asked for), then `result`
  // written as above, measured as `written`; none for a mix without `result`.
  QCoro::Task<std::optional<project::MixMeasurement>> measureMixdown(std::vector<project::ProjectTrack> tracks,
                                                                     double masterVolume, bool withLoudness,
                                                                     project::ProgressRef) override {
    calls.push_back("measure " + std::to_string(tracks.size()) + " master " + std::to_string(masterVolume) +
                    (withLoudness ? " loudness" : ""));
    // No result means no mix to measure: nullopt, the same case in which the file exports fail.
    if (!result) co_return std::nullopt;
    project::MixMeasurement m = measured;
    // Without loudness, only the peak survives: measured 0.5 / -20 / -6 comes back as 0.5 / -inf /
    // -inf.
    if (!withLoudness) m.loudnessLufs = m.truePeakDb = -INFINITY;
    co_return m;
  }
  QCoro::Task<std::optional<project::MixMeasurement>> exportMixdown(std::vector<project::ProjectTrack> tracks,
                                                                    double masterVolume, double gain,
                                                                    project::AudioFileKind kind, QString path,
                                                                    project::ProgressRef progress) override {
    // names is indexed by the container's underlying value, so its order must match the
    // enumerators' order.
    const char* names[] = {"wav", "flac", "mp3"};
    calls.push_back("mixdown " + std::string(names[static_cast<int>(kind.container)]) + " " +
                    std::to_string(kind.bits) + " " + std::to_string(tracks.size()) + " master " +
                    std::to_string(masterVolume) + " gain " + std::to_string(gain));
    if (!writeResult(path, *progress)) co_return std::nullopt;
    // Success reports the written measurement, not the measured one, so a test can tell the two
    // passes apart.
    co_return written;
  }
  // Writes `result` into every file, unless the progress is cancelled.
  QCoro::Task<bool> exportStems(std::vector<project::ProjectTrack> tracks, double masterVolume, bool dry,
                                project::AudioFileKind kind, std::vector<QString> paths,
                                project::ProgressRef progress) override {
    calls.push_back("stems " + std::to_string(tracks.size()) + " master " + std::to_string(masterVolume) +
                    (dry ? " dry" : "") + (kind.container == project::AudioFileKind::Container::flac ? " flac " : " wav ") +
                    std::to_string(kind.bits));
    bool all = true;
    // Calling writeResult before && keeps short-circuiting from skipping the remaining paths after
    // one fails. An empty list yields true.
    for (const QString& path : paths) all = writeResult(path, *progress) && all;
    co_return all;
  }
  QCoro::Task<std::optional<QByteArray>> encodeFileToMp3(QString path) override {
    calls.push_back("file mp3 " + path.toStdString());
    co_return std::optional<QByteArray>(result);
  }

  bool saveWorks = true;
  std::vector<project::ProjectDocument> saved;
  std::vector<QString> savedTo;
  project::ProjectLoadResult toLoad;
  // Set this to nullopt to make every encode, measurement and file export fail.
  std::optional<QByteArray> result = QByteArray("encoded");
  project::MixMeasurement measured{.peak = 0.5, .loudnessLufs = -20.0, .truePeakDb = -6.0};
  project::MixMeasurement written{.peak = 0.8, .loudnessLufs = -16.04, .truePeakDb = -1.5};
  std::vector<std::string> calls;
  std::vector<QString> exportedInto;
};

// An answer of the format chooser: "wav", "flac" or "mp3".
inline ProjectView::ExportChoice exportAs(std::string_view format, int bits = 16,
                                          std::optional<double> normalizeLufs = std::nullopt) {
  using Container = project::AudioFileKind::Container;
  // Any text other than "flac" or "mp3", "wav" included, selects wav.
  const Container container = format == "flac" ? Container::flac : format == "mp3" ? Container::mp3 : Container::wav;
  return {.kind = {.container = container, .bits = bits}, .normalizeLufs = normalizeLufs};
}

// Records every dialog and message; answers file dialogs and the format chooser as told.
class FakeProjectView : public ProjectView {
 public:
  bool isShown() const override { return shown; }
  // pickOpenFile, pickSaveFile and pickFolder all answer with the same fileAnswer.
  QCoro::Task<std::optional<QString>> pickOpenFile(FileFilter filter) override {
    events.push_back(std::string("open ") + (filter == FileFilter::project ? "project" : "audio"));
    co_return std::optional<QString>(fileAnswer);
  }
  QCoro::Task<std::optional<QString>> pickSaveFile(QString title, QString proposedName,
                                                   FileFilter filter) override {
    // For example, title "Export" with proposed name "song.wav" and the audio filter logs "save
    // Export song.wav audio".
    events.push_back("save " + title.toStdString() + " " + proposedName.toStdString() + " " +
                     (filter == FileFilter::project ? "project" : "audio"));
    co_return std::optional<QString>(fileAnswer);
  }
  void showMessage(QString text, Millis duration) override {
    // Logged as text plus duration in milliseconds, e.g. "message Project loaded successfully
    // 4000".
    events.push_back("message " + text.toStdString() + " " + std::to_string(duration.count()));
  }
  QCoro::Task<> showDialog(QString title, QString body, DialogKind kind) override {
    // Logged as "error Title: body" or "info Title: body".
    events.push_back(std::string(kind == DialogKind::error ? "error " : "info ") + title.toStdString() +
                     ": " + body.toStdString());
    co_return;
  }
  QCoro::Task<SaveChoice> askToSaveChanges(QString projectName) override {
    events.push_back("ask Save changes to " + projectName.toStdString() + "?");
    co_return SaveChoice(saveChoice);
  }
  QCoro::Task<std::optional<ExportChoice>> chooseExportFormat() override {
    events.push_back("format");
    co_return std::optional<ExportChoice>(formatAnswer);
  }
  QCoro::Task<std::optional<TracksChoice>> chooseTracksExport() override {
    events.push_back("tracks format");
    co_return std::optional<TracksChoice>(tracksAnswer);
  }
  QCoro::Task<std::optional<QString>> pickFolder(QString title) override {
    events.push_back("folder " + title.toStdString());
    co_return std::optional<QString>(fileAnswer);
  }
  QCoro::Task<ClipChoice> askAboutClipping(std::int64_t clippedSamples) override {
    events.push_back("clipping " + std::to_string(clippedSamples));
    co_return ClipChoice(clipAnswer);
  }
  QCoro::Task<bool> askToReplaceFiles(QString folder, QStringList names) override {
    // Names are joined with ", " after the folder.
    events.push_back("replace? " + folder.toStdString() + ": " + names.join(", ").toStdString());
    co_return replaceAnswer;
  }
  // Cancels at once when told to, as a musician pressing "Cancel" would.
  void showProgress(std::shared_ptr<WorkProgress> progress) override {
    events.push_back("progress");
    // The cancel happens synchronously inside showProgress, so the progress is already cancelled
    // before the work begins.
    if (cancelProgress) progress->cancel();
  }
  void hideProgress() override { events.push_back("progress done"); }

  bool shown = true;
  bool cancelProgress = false;
  std::optional<QString> fileAnswer;
  std::optional<ExportChoice> formatAnswer;
  // Defaults answer the negative way: clipping cancels, replacing is refused, and saving changes
  // is cancelled.
  ClipChoice clipAnswer = ClipChoice::cancel;
  bool replaceAnswer = false;
  std::optional<TracksChoice> tracksAnswer;
  SaveChoice saveChoice = SaveChoice::cancel;
  // Every dialog, message and progress call, in the order it happened.
  std::vector<std::string> events;
};

}  // namespace ostinel::testing

#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

#include "audio/metronome.h"
#include "audio/playback.h"
#include "base/preferences.h"
#include "base/scheduler.h"
#include "dsp/audio_source.h"
#include "dsp/latency_analysis.h"
#include "mixer/file_picker.h"
#include "mixer/history.h"
#include "mixer/meter_levels.h"
#include "mixer/mixer_state.h"
#include "mixer/project_view.h"
#include "mixer/run_journal.h"
#include "mixer/song_clock.h"
#include "project/project_service.h"
#include "recorder/recorder.h"

namespace ostinel {

using dsp::CalibrationAnalysisResult;

// What the controller drives. The program passes the process-wide services; tests pass fakes.
struct MixerServices {
  audio::Playback& playback;
  audio::Metronome& metronome;
  recorder::Recorder& recorder;
  Scheduler& scheduler;
  FilePicker& filePicker;
  project::ProjectService& projects;
  Preferences preferences = {};
  std::function<void(int)> exitProcess = {};  // default: leave the event loop with the code
};

// The one controller: owns the current snapshot, and every view changes the mixer only
// through its operations. Each operation installs a new snapshot; every install emits
// stateChanged, even when nothing changed, so views always redraw. The meters' levels change
// far more often and are sent apart, on levelsChanged. Asynchronous operations
// are coroutines on the event loop: they read the state afresh after every wait.
class MixerNotifier : public QObject {
  Q_OBJECT

 public:
  static inline const QString kLatencyCorrectionKey = QStringLiteral("latencyCorrection");
  // The last calibration's latency to the frame; the correction holds it in whole ms.
  static inline const QString kCalibratedFramesKey = QStringLiteral("calibratedLatencyFrames");
  // The chosen input, remembered between runs: its id and its label, for when the id has
  // changed. Absent: the system default.
  static inline const QString kInputDeviceKey = QStringLiteral("inputDevice");
  static inline const QString kInputDeviceLabelKey = QStringLiteral("inputDeviceLabel");
  static constexpr Millis kCalibrationPreRoll{400};
  // Playback, a count-in, a take and the calibration begin on an output frame this far ahead
  // of the request, so that every voice and the metronome's grid reach the audio thread
  // before that frame is mixed and start exactly on it: the audio thread renders
  // at most one buffer ahead of the device, and picks up what was sent at its next block. A
  // request that comes later still keeps every voice on that frame's grid (they skip what they
  // missed). The frames are those of the engine's output stream, the one clock that the tracks,
  // the metronome and the takes all share.
  static constexpr Millis kStartLead{15};
  static constexpr std::int64_t framesOf(Millis duration) { return duration.count() * dsp::kMixRate / 1000; }
  // The output frames from the song's start to `position`, as a track sought there counts them.
  static std::int64_t framesAt(Micros position) {
    return std::llround(static_cast<double>(position.count()) * dsp::kMixRate / 1e6);
  }
  // The position of song frame `frames`; framesAt gives the same frame back (a frame is
  // longer than a microsecond).
  static Micros positionOf(std::int64_t frames) {
    return Micros(std::llround(static_cast<double>(frames) * 1e6 / dsp::kMixRate));
  }

  explicit MixerNotifier(MixerServices services, QObject* parent = nullptr);
  ~MixerNotifier() override;

  static MixerState build();
  const MixerState& state() const { return state_; }
  // The meters' levels now; every change is sent on levelsChanged, never through an install.
  const MeterLevels& levels() const { return levels_; }
  // What the views may read of the services: the metronome's beats (its tick signal) and
  // the rate at which a take fills the disk.
  const audio::Metronome& metronome() const { return services_.metronome; }
  int takeBytesPerSecond() const { return services_.recorder.takeBytesPerSecond(); }
  // The playback service, whose output devices the audio settings list and switch directly.
  audio::Playback& playback() const { return services_.playback; }

  // Reads the stored latency correction (0 when none is stored) and the remembered input
  // device (when it is still listed) into the state.
  QCoro::Task<> init();

  // Transport and metering. Play/pause: playback resumes on the song frame where it paused.
  // During a take it ends the take, as Stop does. Stop ends playback (or the take) and
  // returns to the song's start; returnToStart goes there too, playing on if playing (and
  // does nothing during a take). A seek while playing goes on from there without a gap.
  QCoro::Task<> togglePlay();
  QCoro::Task<> stop();
  void returnToStart();
  void seek(double fraction);
  // The same, to a song frame (clamped to the longest track), as the timeline points at one.
  void seekToFrame(std::int64_t frame);
  // The song frame heard now (from the output frame the playback started on, the song frame
  // it started from and the loop's jumps), or where the next playback starts.
  std::int64_t songFrameNow() const;

  // The loop: a range of the song that playback repeats, every track and the metronome
  // jumping from its out frame to its in frame on one output frame. A range is sorted, and an
  // empty one clears it; a change while looping takes effect at once, without a gap. Playback
  // that starts at or beyond the out point starts from the in point; a take never loops.
  void setLoopRange(std::optional<FrameRange> frames);
  // The in (out) point at the song's position now; the other end stays unless it would not
  // lie after (before) it: then it goes to the song's end (start).
  void setLoopIn();
  void setLoopOut();
  void setLoopOn(bool on);
  void toggleLoop() { setLoopOn(!state_.isLoopOn); }

  // Recording: starts a take on the armed track (after the count-in, whose clicks are the
  // last beats before the bar line the take starts on), or ends it.
  QCoro::Task<> toggleRecord();
  // The output frame the running or the last take began on (what the backing starts on).
  std::int64_t takeStartFrame() const { return takeStartFrame_; }

  // Track controls.
  void toggleRecArm(int trackId);
  void toggleMute(int trackId);
  void toggleSolo(int trackId);
  void updateVolume(int trackId, double volume);
  void updatePan(int trackId, double pan);
  void setMasterVolume(double volume);
  QCoro::Task<> clearTrack(int trackId);
  // Puts an audio file on the track: `path`, or the one the user picks when none is given.
  QCoro::Task<> loadTrackFile(int trackId, std::optional<QString> path = std::nullopt);
  QCoro::Task<> resetAll();
  // A blank name gives the track its slot's name back ("Track 3").
  void renameTrack(int trackId, QString name);

  // Undo and redo of the project's changes, one step per gesture (see History): a step brings
  // back what the project held before (after) it, playing on from where the song is. Refused,
  // with a notice, while a take runs or counts in. Loading a project starts a new history.
  void undo();
  void redo();
  bool canUndo() const { return history_.canUndo(); }
  bool canRedo() const { return history_.canRedo(); }
  QString undoLabel() const { return history_.undoLabel(); }
  QString redoLabel() const { return history_.redoLabel(); }
  // A drag of a fader, knob or slider ended: its next move is a step of its own.
  void endGesture() { history_.endGesture(); }

  // Metronome and device settings.
  void setBpm(int bpm);
  void setBeatsPerBar(int beats);
  void cycleTimeSignature();
  // A count-in of beats, or of whole bars; setting one clears the other.
  void setCountInBeats(int beats);
  void setCountInBars(int bars);
  // Off, 2, 3, 4 beats, 1 bar, 2 bars, off again.
  void cycleCountIn();
  void setMetronomeMode(MetronomeMode mode);
  void setMetronomeVolume(double volume);
  void setInputDevice(std::optional<AudioInputDevice> device);
  QCoro::Task<std::vector<AudioInputDevice>> listInputDevices();
  QCoro::Task<> setGlobalLatencyCorrection(int ms);

  // Projects and export, with their dialogs and messages over `view`.
  // Save: into the project's own file without asking; a new project asks for one, as Save As.
  QCoro::Task<> saveProject(ProjectView& view);
  // Save As: always asks for the file.
  QCoro::Task<> saveProjectAs(ProjectView& view);
  // Loads `path`, or the project the user picks when none is given (same messages either way).
  // Unsaved changes are offered for saving first (see offerToSave).
  QCoro::Task<> loadProject(ProjectView& view, std::optional<QString> path = std::nullopt);
  QCoro::Task<> exportProject(ProjectView& view);
  // Export Tracks: one file per track with audio, into a folder the musician picks.
  QCoro::Task<> exportTracks(ProjectView& view);

  // The project on screen: its file (none for a new one), its name ("Untitled" for a new
  // one), and whether it holds anything that no save has kept: a take (also one still
  // running), a file loaded or cleared, a reset, a mixer or metronome setting. Saving or
  // loading makes it clean; Reset All starts a new, clean one.
  const std::optional<QString>& projectPath() const { return projectPath_; }
  QString projectName() const;
  bool hasUnsavedChanges() const { return unsaved_; }
  // Before something would throw unsaved changes away: asks "Save changes to <name>?" and
  // saves when told to (Save As for a new project). True when the caller may go on: nothing
  // was unsaved, the save succeeded, or the musician chose "Don't Save"; false after
  // "Cancel", a save that did not happen, or with no view to ask over.
  QCoro::Task<bool> offerToSave(ProjectView& view);

  // Calibration and exit.
  QCoro::Task<std::optional<CalibrationAnalysisResult>> calibrateLatency();
  // What the exit does with this run's takes and unpacked files.
  enum class UnsavedWork {
    // Quit: the takes a saved project holds or the musician gave up ("Don't Save") are
    // deleted, any other stays for the next start to offer; unpacked files go.
    keep,
    // The musician chose not to save: every take of this run and every unpacked file goes.
    discard,
    // A quit signal (logging out, Ctrl+C): nothing is deleted, and the whole session is
    // kept for the next start to offer, as after a crash.
    keepSession,
  };
  QCoro::Task<> cleanupAndExit(UnsavedWork unsaved = UnsavedWork::keep);

  // Takes that earlier runs, killed or crashed, left behind; each is offered to the musician
  // until one of the three answers below is given (at start, once). A killed run's whole
  // session, when it left one, is offered first (sessionOffer), and restoring it places the
  // takes it holds.
  std::vector<RecoveredTake> recoverTakes();
  struct SessionOffer {
    QDateTime savedAt;
    int tracks = 0;  // with a file
    int takes = 0;   // of those, the recovered takes
  };
  std::optional<SessionOffer> sessionOffer() const;
  // Installs the offered session; answers the recovered takes it placed.
  QCoro::Task<std::vector<RecoveredTake>> restoreSession();
  // Where a recovered take goes without replacing anything: the track it was recorded for
  // while that holds no audio, else the first track without audio; none when all hold audio.
  std::optional<int> freeTrackFor(const RecoveredTake& take) const;
  // Puts the take on the track `trackId`. A track holding audio is replaced only with
  // `replacing` (the musician was asked); otherwise the take stays a file, kept where it is.
  enum class Placement { ontoEmptyTrack, replacing };
  QCoro::Task<> placeRecoveredTake(RecoveredTake take, int trackId,
                                   Placement placement = Placement::ontoEmptyTrack);
  void keepRecoveredTake(const RecoveredTake& take);
  void deleteRecoveredTake(const RecoveredTake& take);

 signals:
  void stateChanged();
  void levelsChanged(const MeterLevels& levels);
  // The system's inputs changed; the selected input, if it has gone, was reported first.
  void inputDevicesChanged();
  // The selected input is no longer listed: takes record from the system default until it
  // comes back.
  void inputDeviceLost(const QString& label);
  // Something the musician must hear of that no dialog of theirs asked for (a take ended by a
  // full disk, an arming that a take ignores), shown as a transient message.
  void notice(QString text);
  // A session autosave ended (written or not).
  void autosaveEnded();
  // The project's name, or whether it holds unsaved changes, changed.
  void projectStatusChanged();
  // What undo or redo would do (or whether they can) changed.
  void historyChanged();

 private:
  void install(MixerState next);
  // What is saved or loaded now becomes what the project holds, in `path` (none: new).
  void markSaved(project::ProjectDocument document, std::optional<QString> path);
  void updateProjectStatus();
  // Writes the project into `destination`, or into the file the musician picks when none is
  // given; true once it is there.
  QCoro::Task<bool> writeProject(ProjectView& view, std::optional<QString> destination);
  void installTracks(std::vector<Track> tracks);
  // The change from `before` to the state now, as one step of the history.
  void recordStep(const ProjectSnapshot& before, QString label,
                  std::optional<Gesture> gesture = std::nullopt);
  void recordStep(HistoryStep step);
  void clearHistory();
  ProjectIdentity projectIdentity() const { return {projectPath_, savedDocument_}; }
  void applyStep(const HistoryStep& step, bool undoing);
  // The metronome service follows the state's mode (started on the song's beats when playing).
  void followMetronomeMode();
  void syncInput();
  void endCalibration();
  // A copy of the track list with the track `id` changed by `change`.
  std::vector<Track> tracksWith(int id, const std::function<Track(const Track&)>& change) const;

  // Starts every track on output frame `at` (none: shortly after now) from the state's position.
  QCoro::Task<> startPlayback(std::optional<std::int64_t> at = std::nullopt);
  QCoro::Task<> stopPlayback();
  // Ends playback on output frame `at`: every voice's last frame is the one before it.
  void haltAt(std::int64_t at);
  void pausePlayback();
  // Playing: on from song frame `songFrame` (none: where the song stands) without a gap, with
  // the loop as it is now; otherwise `songFrame` is where the next playback starts.
  void relocate(std::optional<std::int64_t> songFrame);
  std::optional<audio::SongLoop> loopToPlay() const;
  void startMeterTimer();
  void stopMeterTimer();
  void onMeterTick();
  void publishLevels(MeterLevels next);
  // The running take's input level, in dBFS (-160: none).
  void updateInputLevel(double dbfs);
  void recalculateMaxDuration();
  void recalculateVolumes();
  QCoro::Task<> deleteFile(QString path);

  QCoro::Task<> followInputs();
  QCoro::Task<> restoreInputDevice();

  QCoro::Task<> startTake();
  QCoro::Task<> finishTake();
  QCoro::Task<> onTakeInterrupted(bool diskFull, QString reason);
  // A file this run wrote: a take it recorded, or a file it unpacked from a project.
  bool isProgramsOwnFile(const QString& path) const;
  RunJournal& journal();
  // The session autosave: the state is written shortly after it changed, off this thread.
  void scheduleAutosave();
  QCoro::Task<> autosave();

  MixerState state_;
  MeterLevels levels_;
  MixerServices services_;
  std::unique_ptr<TimerHandle> autoStopTimer_;
  std::unique_ptr<TimerHandle> meterTimer_;
  QMetaObject::Connection amplitudeSubscription_;
  std::int64_t takeStartFrame_ = 0;  // the output frame the running take begins on
  SongClock songClock_;              // the running playback's song frames on the output stream
  std::optional<std::int64_t> calibratedFrames_;  // the last calibration's latency, in frames
  std::int64_t latencyRemainderFrames() const;
  bool calibrating_ = false;
  std::optional<std::optional<AudioInputDevice>> inputKeptOpen_;  // none: closed
  bool selectedInputMissing_ = false;                             // its loss has been reported
  std::optional<int> takeTrackId_;        // the running take's track, fixed when it starts
  QSet<QString> ownTakes_;                // takes recorded in this run
  QSet<QString> settledTakes_;            // of those, the ones a saved project holds or the musician gave up
  QStringList ownFolders_;                // folders this run unpacked projects into
  QSet<QString> unpackedFiles_;           // the files unpacked there, on a track or not
  std::vector<RecoveredTake> recovered_;  // offered at start
  std::optional<RecoveredSession> recoveredSession_;  // the newest a killed run left
  QTimer* autosaveTimer_ = nullptr;
  QByteArray lastAutosave_;
  int autosaving_ = 0;  // writes under way
  // Whether the session may still be written: no longer once the run ends.
  std::shared_ptr<std::atomic<bool>> sessionOpen_ = std::make_shared<std::atomic<bool>>(true);
  std::unique_ptr<RunJournal> journal_;
  History history_;
  project::ProjectDocument savedDocument_;  // what the project's file holds (a new one: the start)
  std::optional<QString> projectPath_;
  bool unsaved_ = false;
};

// A track's gain before the master: with any solo, soloed tracks sound at their volume and
// all others are silent; without solo, muted tracks are silent.
double effectiveGain(const Track& track, bool anySoloed);
bool anySoloed(const std::vector<Track>& tracks);

}  // namespace ostinel

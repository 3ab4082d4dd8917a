#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

#include "audio/metronome.h"
#include "audio/playback.h"
#include "mixer/file_picker.h"
#include "mixer/mix_controls.h"
#include "mixer/mixer_store.h"
#include "mixer/project_view.h"
#include "mixer/run_files.h"
#include "mixer/transport.h"
#include "project/project_service.h"

namespace ostinel {

// The project: its file, loaded, saved and exported with the dialogs and messages the
// musician sees; the files on its tracks and their names; its tempo, time signature,
// count-in and metronome.
class Project : public QObject {
  Q_OBJECT

 public:
  Project(MixerStore& store, Transport& transport, MixControls& mix, RunFiles& files,
          audio::Playback& playback, audio::Metronome& metronome, project::ProjectService& projects,
          FilePicker& filePicker);

  // Loading, saving and export, with their dialogs and messages over `view`.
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

  // The files on the tracks and their names.
  QCoro::Task<> clearTrack(int trackId);
  // Puts an audio file on the track: `path`, or the one the user picks when none is given.
  QCoro::Task<> loadTrackFile(int trackId, std::optional<QString> path = std::nullopt);
  QCoro::Task<> resetAll();
  // A blank name gives the track its slot's name back ("Track 3").
  void renameTrack(int trackId, QString name);

  // Tempo and metronome.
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

  // For the controller's undo and redo.
  ProjectIdentity projectIdentity() const { return {projectPath_, savedDocument_}; }
  const project::ProjectDocument& savedDocument() const { return savedDocument_; }
  // What is saved or loaded now becomes what the project holds, in `path` (none: new).
  void markSaved(project::ProjectDocument document, std::optional<QString> path);
  // Whether the state now holds what no save has kept (the store calls it on every install).
  void updateProjectStatus();

 signals:
  // The project's name, or whether it holds unsaved changes, changed.
  void projectStatusChanged();

 private:
  const MixerState& state() const { return store_.state(); }
  // Writes the project into `destination`, or into the file the musician picks when none is
  // given; true once it is there.
  QCoro::Task<bool> writeProject(ProjectView& view, std::optional<QString> destination);

  MixerStore& store_;
  Transport& transport_;
  MixControls& mix_;
  RunFiles& files_;
  audio::Playback& playback_;
  audio::Metronome& metronome_;
  project::ProjectService& projects_;
  FilePicker& filePicker_;
  project::ProjectDocument savedDocument_;  // what the project's file holds (a new one: the start)
  std::optional<QString> projectPath_;
  bool unsaved_ = false;
};

}  // namespace ostinel

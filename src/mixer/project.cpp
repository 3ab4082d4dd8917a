// The project's file and name, and whether it holds unsaved changes.
#include "mixer/project.h"

#include <QFileInfo>

#include "mixer/project_mapping.h"

namespace ostinel {

Project::Project(MixerStore& store, Transport& transport, MixControls& mix, RunFiles& files,
                 audio::Playback& playback, audio::Metronome& metronome, project::ProjectService& projects,
                 FilePicker& filePicker)
    : store_(store),
      transport_(transport),
      mix_(mix),
      files_(files),
      playback_(playback),
      metronome_(metronome),
      projects_(projects),
      filePicker_(filePicker),
      savedDocument_(documentOf(store.state())) {}

void Project::updateProjectStatus() {
  // Compared with what was saved, not counted by operation: no change can be missed, and
  // one taken back (a fader returned, a mute undone) leaves nothing to lose.
  // A running take is not in the document yet, but would be lost all the same.
  const bool unsaved = state().isRecording || documentOf(state()) != savedDocument_;
  if (unsaved == unsaved_) return;
  unsaved_ = unsaved;
  emit projectStatusChanged();
}

void Project::markSaved(project::ProjectDocument document, std::optional<QString> path) {
  savedDocument_ = std::move(document);
  const bool renamed = path != projectPath_;
  projectPath_ = std::move(path);
  if (renamed) emit projectStatusChanged();
  updateProjectStatus();
}

QString Project::projectName() const {
  if (!projectPath_) return QStringLiteral("Untitled");
  const QString name = QFileInfo(*projectPath_).fileName();
  return name.endsWith(QStringLiteral(".otx")) ? name.chopped(4) : name;
}

}  // namespace ostinel

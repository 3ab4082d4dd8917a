#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "base/scheduler.h"
#include "base/work_progress.h"
#include "project/mix_writer.h"

namespace ostinel {

// The view that asked for a project action (load, save, export): the controller shows its
// dialogs and messages over it, and nothing once it is no longer shown. The main screen
// implements it with Qt widgets; tests use a fake.
class ProjectView {
 public:
  enum class FileFilter {
    project,  // "otx"
    audio,    // the audio files of the track loader
  };
  enum class DialogKind {
    error,  // red title ("Save Error", "Load Error", "Export Error")
    info,   // white title, amber button ("Export")
  };
  enum class SaveChoice { save, dontSave, cancel };
  // What an export writes, as the musician chose it.
  struct ExportChoice {
    project::AudioFileKind kind;
    std::optional<double> normalizeLufs;  // the mix brought to this loudness; none: as it is
    bool operator==(const ExportChoice&) const = default;
  };
  // What a track export writes: WAV or FLAC, and whether dry (unity, centred).
  struct TracksChoice {
    project::AudioFileKind kind;
    bool dry = false;
    bool operator==(const TracksChoice&) const = default;
  };
  // The answer to a mix that would clip.
  enum class ClipChoice { lowerMaster, normalize, exportAnyway, cancel };

  virtual ~ProjectView() = default;

  virtual bool isShown() const = 0;

  // The platform's file dialogs; none when the user cancels.
  virtual QCoro::Task<std::optional<QString>> pickOpenFile(FileFilter filter) = 0;
  virtual QCoro::Task<std::optional<QString>> pickSaveFile(QString title, QString proposedName,
                                                           FileFilter filter) = 0;

  // A transient message at the bottom of the window.
  virtual void showMessage(QString text, Millis duration) = 0;
  // A modal dialog with one "OK" button; completes when it is closed.
  virtual QCoro::Task<> showDialog(QString title, QString body, DialogKind kind) = 0;
  // "Save changes to <name>?" with "Save", "Don't Save" and "Cancel"; Escape and a click
  // outside it are "Cancel".
  virtual QCoro::Task<SaveChoice> askToSaveChanges(QString projectName) = 0;
  // "Export Format": WAV, FLAC or MP3, 16 or 24 bit for the first two, and the loudness to
  // normalize to (none by default); none when dismissed by a click outside.
  virtual QCoro::Task<std::optional<ExportChoice>> chooseExportFormat() = 0;
  // "Export Tracks": WAV or FLAC, 16 or 24 bit, and "Dry (unity, centre)"; none when
  // dismissed by a click outside.
  virtual QCoro::Task<std::optional<TracksChoice>> chooseTracksExport() = 0;
  // The platform's folder dialog; none when the user cancels.
  virtual QCoro::Task<std::optional<QString>> pickFolder(QString title) = 0;
  // "The mix clips (N samples over full scale)" with "Lower the master", "Normalize",
  // "Export anyway" and "Cancel" (Escape and a click outside too).
  virtual QCoro::Task<ClipChoice> askAboutClipping(std::int64_t clippedSamples) = 0;
  // "Replace N files?" before an export writes over files that `folder` already holds,
  // naming the first few of `names`, with "Cancel" and "Replace"; true only for "Replace"
  // (Escape and a click outside are "Cancel").
  virtual QCoro::Task<bool> askToReplaceFiles(QString folder, QStringList names) = 0;
  // A modal progress bar with the percentage of `progress` and a "Cancel" button (Escape
  // presses it too), which cancels `progress`; it cannot be dismissed otherwise.
  virtual void showProgress(std::shared_ptr<WorkProgress> progress) = 0;
  virtual void hideProgress() = 0;
};

}  // namespace ostinel

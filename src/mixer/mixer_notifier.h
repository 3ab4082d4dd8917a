#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

#include "audio/metronome.h"
#include "audio/playback.h"
#include "base/preferences.h"
#include "base/scheduler.h"
#include "mixer/file_picker.h"
#include "mixer/mix_controls.h"
#include "mixer/mixer_store.h"
#include "mixer/project.h"
#include "mixer/project_view.h"
#include "mixer/run_files.h"
#include "mixer/run_journal.h"
#include "mixer/takes.h"
#include "mixer/transport.h"
#include "project/project_service.h"
#include "recorder/recorder.h"

namespace ostinel {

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

// The one controller: the store of the state and its history, and the classes that change it
// (transport, takes, mix, project), each over the store and the services it calls. Views
// reach each of them directly. What spans them stays here: undo and redo, the session kept for
// a killed run, and the exit. Asynchronous operations are coroutines on the event loop: they
// read the state afresh after every wait.
class MixerNotifier : public QObject {
  Q_OBJECT

 public:
  explicit MixerNotifier(MixerServices services, QObject* parent = nullptr);
  ~MixerNotifier() override;

  MixerStore& store() { return store_; }
  const MixerStore& store() const { return store_; }
  Transport& transport() { return transport_; }
  const Transport& transport() const { return transport_; }
  Takes& takes() { return takes_; }
  const Takes& takes() const { return takes_; }
  MixControls& mix() { return mix_; }
  Project& project() { return project_; }
  const Project& project() const { return project_; }
  // What the views may read of the services: the metronome's beats (its tick signal), and the
  // playback service, whose output devices the audio settings list and switch directly.
  const audio::Metronome& metronome() const { return services_.metronome; }
  audio::Playback& playback() const { return services_.playback; }

  // Reads what the takes keep between runs (see Takes::init).
  QCoro::Task<> init();

  // Undo and redo of the project's changes, one step per gesture (see History): a step brings
  // back what the project held before (after) it, playing on from where the song is. Refused,
  // with a notice, while a take runs or counts in. Loading a project starts a new history.
  void undo();
  void redo();

  // A killed run's whole session, when it left one (see Takes::recoverTakes), is offered
  // before its takes; restoring it places the takes it holds.
  struct SessionOffer {
    QDateTime savedAt;
    int tracks = 0;  // with a file
    int takes = 0;   // of those, the recovered takes
  };
  std::optional<SessionOffer> sessionOffer() const;
  // Installs the offered session; answers the recovered takes it placed.
  QCoro::Task<std::vector<RecoveredTake>> restoreSession();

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

 signals:
  // A session autosave ended (written or not).
  void autosaveEnded();

 private:
  const MixerState& state() const { return store_.state(); }
  void applyStep(const HistoryStep& step, bool undoing);
  QCoro::Task<> deleteFile(QString path);
  // The session autosave: the state is written shortly after it changed, off this thread.
  void scheduleAutosave();
  QCoro::Task<> autosave();

  MixerServices services_;
  MixerStore store_;
  RunFiles files_;
  Transport transport_;
  MixControls mix_;
  Takes takes_;
  Project project_;
  QTimer* autosaveTimer_ = nullptr;
  QByteArray lastAutosave_;
  int autosaving_ = 0;  // writes under way
  // Whether the session may still be written: no longer once the run ends.
  std::shared_ptr<std::atomic<bool>> sessionOpen_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace ostinel

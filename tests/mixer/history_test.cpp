#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "base/known_folders.h"
#include "mixer/history.h"
#include "mixer/mixer_fixture.h"
#include "mixer/project_mapping.h"
#include "project/project_document.h"

namespace ostinel::testing {
namespace {

using namespace std::chrono_literals;

class Undo : public MixerTest {
 protected:
  ProjectSnapshot project() const { return ProjectSnapshot::of(mixer.store().state()); }

  // A file on disk with a sound the fake "decodes" for it.
  QString realFile(const QString& name, std::chrono::microseconds length = 4s) {
    const QString path = folders.path() + "/music/" + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4);
    playback.addSound(path, length);
    return path;
  }

  void saveAs(const QString& path) {
    FakeProjectView view;
    view.fileAnswer = path;
    runToEnd(mixer.project().saveProjectAs(view));
  }

  // Takes that write a file, as the recorder does.
  void writeTakeFiles() {
    recorder.onStop = [this](const QString& path) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4);
      playback.addSound(path, 2s);
    };
  }
  QString takeOn(int id) {
    scheduler.advance(1000ms);
    if (!track(id).isRecArmed) mixer.takes().toggleRecArm(id);
    run(mixer.takes().toggleRecord());
    run(mixer.takes().toggleRecord());
    return track(id).audioFilePath.value_or(QString());
  }
};

// Every kind of step, undone and redone: what the project holds of the state (files with their
// very sounds, names, mix, tempo, metronome) comes back exactly as it was before and after,
// and neither way decodes anything again.
class EachStep;
struct StepCase {
  const char* name;
  std::function<void(EachStep&)> setUp;
  std::function<void(EachStep&)> change;
  QString label;
};

class EachStep : public Undo, public ::testing::WithParamInterface<StepCase> {
 public:
  using Undo::giveAudio;
  using Undo::mixer;
  using Undo::playback;
  using Undo::recordTake;
  using Undo::run;
};

TEST_P(EachStep, UndoGivesBackTheBeforeAndRedoTheAfter) {
  const StepCase& c = GetParam();
  c.setUp(*this);
  const bool earlierSteps = mixer.store().history().canUndo();
  const ProjectSnapshot before = project();
  c.change(*this);
  const ProjectSnapshot after = project();
  ASSERT_NE(before, after);
  ASSERT_TRUE(mixer.store().history().canUndo());
  EXPECT_EQ(mixer.store().history().undoLabel(), c.label);
  const auto loads = playback.loaded.size();

  mixer.undo();
  EXPECT_EQ(project(), before);
  EXPECT_EQ(mixer.store().history().canUndo(), earlierSteps) << "one step";
  EXPECT_EQ(mixer.store().history().redoLabel(), c.label);
  mixer.redo();
  EXPECT_EQ(project(), after);
  EXPECT_FALSE(mixer.store().history().canRedo());
  mixer.undo();
  EXPECT_EQ(project(), before);
  EXPECT_EQ(playback.loaded.size(), loads) << "undo and redo never decode again";
}

void nothing(EachStep&) {}

INSTANTIATE_TEST_SUITE_P(
    Steps, EachStep,
    ::testing::Values(
        StepCase{"TakeOverAFile", [](EachStep& t) { t.giveAudio(1, 5.0); },
                 [](EachStep& t) { t.recordTake(1, 3.0); }, "Record take on Track 2"},
        StepCase{"TakeOnAnEmptyTrack", nothing, [](EachStep& t) { t.recordTake(2, 3.0); },
                 "Record take on Track 3"},
        StepCase{"LoadAFile", nothing,
                 [](EachStep& t) {
                   t.playback.addSound("/music/song.wav", 3s);
                   t.run(t.mixer.project().loadTrackFile(0, QStringLiteral("/music/song.wav")));
                 },
                 "Load song.wav onto Track 1"},
        StepCase{"ClearATrack", [](EachStep& t) { t.giveAudio(2, 5.0); },
                 [](EachStep& t) { t.run(t.mixer.project().clearTrack(2)); }, "Clear Track 3"},
        StepCase{"ResetAll",
                 [](EachStep& t) {
                   t.giveAudio(0, 5.0);
                   t.giveAudio(3, 2.0);
                   t.mixer.project().setBpm(97);
                   t.mixer.project().setMetronomeMode(MetronomeMode::visual);
                   t.mixer.project().renameTrack(3, "Keys");
                 },
                 [](EachStep& t) { t.run(t.mixer.project().resetAll()); }, "Reset All"},
        StepCase{"PlaceARecoveredTake", nothing,
                 [](EachStep& t) {
                   const QString path = known_folders::applicationSupport() + "/rec_1700000000000.wav";
                   t.playback.addSound(path, 2s);
                   t.run(t.mixer.takes().placeRecoveredTake(
                       RecoveredTake{path, 3, QDateTime::currentDateTime(), 2s}, 3));
                 },
                 "Place recovered take on Track 4"},
        StepCase{"Tempo", nothing, [](EachStep& t) { t.mixer.project().setBpm(90); }, "Tempo"},
        StepCase{"TimeSignature", nothing, [](EachStep& t) { t.mixer.project().cycleTimeSignature(); },
                 "Time signature"},
        StepCase{"Rename", nothing, [](EachStep& t) { t.mixer.project().renameTrack(0, " Bass "); },
                 "Rename Track 1"},
        StepCase{"Volume", nothing, [](EachStep& t) { t.mixer.mix().updateVolume(0, 0.4); },
                 "Volume of Track 1"},
        StepCase{"Pan", nothing, [](EachStep& t) { t.mixer.mix().updatePan(4, -0.5); }, "Pan of Track 5"},
        StepCase{"Mute", nothing, [](EachStep& t) { t.mixer.mix().toggleMute(1); }, "Mute Track 2"},
        StepCase{"Solo", nothing, [](EachStep& t) { t.mixer.mix().toggleSolo(7); }, "Solo Track 8"},
        StepCase{"MasterVolume", nothing, [](EachStep& t) { t.mixer.mix().setMasterVolume(0.3); },
                 "Master volume"},
        StepCase{"CountIn", nothing, [](EachStep& t) { t.mixer.project().cycleCountIn(); }, "Count-in"},
        StepCase{"MetronomeMode", nothing,
                 [](EachStep& t) { t.mixer.project().setMetronomeMode(MetronomeMode::audio); },
                 "Metronome mode"},
        StepCase{"MetronomeVolume", nothing, [](EachStep& t) { t.mixer.project().setMetronomeVolume(0.2); },
                 "Metronome volume"}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// A drag is one step, whatever number of moves it sends; it ends with another kind of change,
// another control, an undo, or the release the view reports.
TEST_F(Undo, AGestureIsOneStepUntilAnotherChangeOrItsEnd) {
  for (const double v : {0.9, 0.8, 0.7}) mixer.mix().updateVolume(0, v);
  mixer.mix().updateVolume(1, 0.5);  // another track's fader: a step of its own
  mixer.mix().updatePan(0, 0.3);
  mixer.mix().updateVolume(0, 0.6);  // the first fader again, after the pan
  mixer.store().endGesture();
  mixer.mix().updateVolume(0, 0.5);  // a new drag of the same fader
  mixer.mix().updateVolume(0, 0.4);

  const std::vector<std::pair<QString, std::function<bool()>>> expected = {
      {"Volume of Track 1", [&] { return track(0).volume == 0.6; }},
      {"Volume of Track 1", [&] { return track(0).volume == 0.7 && track(0).pan == 0.3; }},
      {"Pan of Track 1", [&] { return track(0).pan == 0.0 && track(1).volume == 0.5; }},
      {"Volume of Track 2", [&] { return track(1).volume == 1.0 && track(0).volume == 0.7; }},
      {"Volume of Track 1", [&] { return track(0).volume == 1.0; }},
  };
  for (const auto& [label, holds] : expected) {
    ASSERT_TRUE(mixer.store().history().canUndo());
    EXPECT_EQ(mixer.store().history().undoLabel(), label);
    mixer.undo();
    EXPECT_TRUE(holds()) << label.toStdString();
  }
  EXPECT_FALSE(mixer.store().history().canUndo());

  // A drag that comes back where it began leaves nothing to undo.
  mixer.mix().setMasterVolume(0.5);
  mixer.mix().setMasterVolume(1.0);
  EXPECT_FALSE(mixer.store().history().canUndo());
  // A first move that changes nothing starts no gesture: the next is not added to the step before.
  mixer.mix().toggleMute(5);
  mixer.mix().updateVolume(5, 1.0);
  mixer.mix().updateVolume(5, 0.5);
  EXPECT_EQ(mixer.store().history().undoLabel(), "Volume of Track 6");
  mixer.undo();
  EXPECT_TRUE(track(5).isMuted);
  mixer.undo();
  // An undo ends the gesture: the next move is a new step, not a change of the one redone.
  mixer.mix().setMasterVolume(0.5);
  mixer.undo();
  mixer.redo();
  mixer.mix().setMasterVolume(0.4);
  mixer.undo();
  EXPECT_EQ(mixer.store().state().masterVolume, 0.5);
}

TEST_F(Undo, ANewChangeDropsWhatCouldBeRedoneAndUndoTouchesOnlyWhatItsStepChanged) {
  mixer.project().setBpm(100);
  mixer.mix().toggleMute(2);
  mixer.undo();
  ASSERT_TRUE(mixer.store().history().canRedo());
  std::vector<bool> canRedo;
  QObject::connect(&mixer.store(), &MixerStore::historyChanged,
                   [&] { canRedo.push_back(mixer.store().history().canRedo()); });
  mixer.project().renameTrack(2, "Horns");
  EXPECT_EQ(canRedo, std::vector<bool>{false});
  EXPECT_FALSE(mixer.store().history().canRedo());
  EXPECT_FALSE(track(2).isMuted);

  // Arming and the latency are not the project's: undo leaves them, and the renaming's undo
  // leaves the tempo set since.
  mixer.takes().toggleRecArm(2);
  run(mixer.takes().setGlobalLatencyCorrection(40));
  mixer.undo();
  EXPECT_EQ(track(2).name, "Track 3");
  EXPECT_TRUE(track(2).isRecArmed);
  EXPECT_EQ(mixer.store().state().globalLatencyCorrection, 40);
  EXPECT_EQ(mixer.store().state().bpm, 100);
  EXPECT_EQ(metronome.bpm_, 100);
  mixer.undo();
  EXPECT_EQ(mixer.store().state().bpm, 120);
  EXPECT_EQ(metronome.bpm_, 120) << "the metronome follows";
}

TEST_F(Undo, IsRefusedWithANoticeDuringATakeAndItsCountIn) {
  mixer.mix().updateVolume(3, 0.2);
  mixer.project().setCountInBeats(2);
  mixer.undo();  // the count-in
  mixer.redo();
  std::vector<QString> notices;
  QObject::connect(&mixer.store(), &MixerStore::notice,
                   [&](const QString& text) { notices.push_back(text); });
  mixer.takes().toggleRecArm(0);
  run(mixer.takes().toggleRecord());
  ASSERT_TRUE(mixer.store().state().isCountInActive);
  mixer.undo();
  scheduler.advance(1000ms);
  ASSERT_TRUE(mixer.store().state().isRecording);
  mixer.undo();
  mixer.redo();
  EXPECT_EQ(notices, (std::vector<QString>{"Undo is not available while a take runs",
                                           "Undo is not available while a take runs",
                                           "Redo is not available while a take runs"}));
  EXPECT_EQ(mixer.store().state().countInBeats, 2);
  EXPECT_EQ(track(3).volume, 0.2);
  run(mixer.takes().toggleRecord());
  EXPECT_EQ(mixer.store().history().undoLabel(), "Record take on Track 1");
}

// What a take replaces stays on disk: undo puts it back, with the sound already decoded, and
// Quit keeps what only the history holds for the next start to offer.
TEST_F(Undo, AFileATakeReplacedIsKeptAndComesBack) {
  writeTakeFiles();
  const QString song = realFile("song.wav");
  run(mixer.project().loadTrackFile(0, song));
  const audio::SoundRef sound = track(0).source;
  const QString first = takeOn(0);
  const QString second = takeOn(0);
  EXPECT_TRUE(QFile::exists(song) && QFile::exists(first));
  mixer.undo();
  mixer.undo();
  EXPECT_EQ(track(0).audioFilePath, song);
  EXPECT_EQ(track(0).source, sound);
  EXPECT_EQ(track(0).name, "song.wav");
  mixer.redo();
  EXPECT_EQ(track(0).audioFilePath, first);
  run(mixer.cleanupAndExit(MixerNotifier::UnsavedWork::keep));
  for (const QString& path : {song, first, second}) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
  recorder.onStop = nullptr;
}

// A take saved once and then replaced in the project's file is work no file holds any more
// when undo brings it back: Quit must not delete it as a saved one.
TEST_F(Undo, ATakeBroughtBackThatNoSaveHoldsOutlivesQuit) {
  writeTakeFiles();
  const QString project = folders.path() + "/song.otx";
  const QString first = takeOn(0);
  saveAs(project);
  const QString second = takeOn(0);
  FakeProjectView view;
  runToEnd(mixer.project().saveProject(view));
  ASSERT_FALSE(mixer.project().hasUnsavedChanges());
  mixer.undo();
  EXPECT_TRUE(mixer.project().hasUnsavedChanges());
  run(mixer.cleanupAndExit(MixerNotifier::UnsavedWork::keep));
  EXPECT_TRUE(QFile::exists(first)) << "offered at the next start";
  EXPECT_FALSE(QFile::exists(second)) << "the saved project holds it";
  recorder.onStop = nullptr;
}

TEST_F(Undo, GoingBackToWhatWasSavedIsCleanAndResetAllComesBackWithItsProject) {
  const QString project = folders.path() + "/gig.otx";
  giveAudio(0, 3.0);
  saveAs(project);
  mixer.mix().updateVolume(0, 0.5);
  EXPECT_TRUE(mixer.project().hasUnsavedChanges());
  mixer.undo();
  EXPECT_FALSE(mixer.project().hasUnsavedChanges());
  mixer.redo();
  EXPECT_TRUE(mixer.project().hasUnsavedChanges());
  mixer.undo();

  run(mixer.project().resetAll());
  EXPECT_EQ(mixer.project().projectName(), "Untitled");
  mixer.undo();
  EXPECT_EQ(mixer.project().projectPath(), project);
  EXPECT_FALSE(mixer.project().hasUnsavedChanges());
  EXPECT_EQ(mixer.store().state().maxDuration, 3s);
  mixer.redo();
  EXPECT_EQ(mixer.project().projectName(), "Untitled");
  EXPECT_FALSE(mixer.project().hasUnsavedChanges());
}

// While the song plays, a step that changes files goes on from the song's frame now with the
// files it brings, and one that changes the mix reaches the voices playing.
TEST_F(Undo, AppliesToWhatIsPlaying) {
  const auto old = giveAudio(0, 20.0);
  const auto other = giveAudio(1, 20.0);
  playback.addSound("/music/new.wav", 20s);
  run(mixer.project().loadTrackFile(0, QStringLiteral("/music/new.wav")));
  const auto fresh = track(0).source;
  mixer.mix().updateVolume(1, 0.5);
  mixer.mix().updatePan(1, -0.5);
  run(mixer.transport().togglePlay());
  playback.frame = 44100 * 3;

  mixer.undo();  // the pan
  mixer.undo();  // the volume
  EXPECT_EQ(playback.voiceOf(other)->pan, 0.0);
  EXPECT_EQ(playback.voiceOf(other)->volume, 1.0);
  EXPECT_FALSE(playback.voiceOf(old)) << "nothing restarted for the mix";

  mixer.undo();  // the load
  ASSERT_TRUE(playback.voiceOf(old));
  const auto& back = *playback.voiceOf(old);
  EXPECT_TRUE(playback.voiceOf(fresh)->stopFrame);
  EXPECT_EQ(back.startFrame, *playback.voiceOf(fresh)->stopFrame) << "no gap, no frame twice";
  EXPECT_TRUE(back.seekedTo && *back.seekedTo > 2900ms) << "on from where the song is";
  EXPECT_FALSE(back.paused);
  EXPECT_TRUE(mixer.store().state().isPlaying);
}

TEST_F(Undo, ANameIsSavedAndABlankOneIsTheSlotsOwn) {
  mixer.project().renameTrack(2, "  Lead vocal ");
  EXPECT_EQ(track(2).name, "Lead vocal");
  const project::ProjectDocument document = documentOf(mixer.store().state());
  const auto text = project::encodeProjectDocument(document, std::vector<std::optional<QString>>(8));
  EXPECT_EQ(project::decodeProjectDocument(text, "/p").tracks.at(2).name, "Lead vocal");
  mixer.project().renameTrack(2, "   ");
  EXPECT_EQ(track(2).name, "Track 3");
}

// A loaded project starts a history of its own.
TEST_F(Undo, LoadingAProjectClearsTheHistory) {
  mixer.project().setBpm(99);
  mixer.undo();
  project::ProjectDocument doc;
  for (int id = 0; id < 8; ++id) doc.tracks.push_back({.id = id, .name = QString("Track %1").arg(id + 1)});
  projects.toLoad.project = project::LoadedProject{doc, folders.path()};
  FakeProjectView view;
  view.fileAnswer = "/projects/song.otx";
  run(mixer.project().loadProject(view));
  EXPECT_FALSE(mixer.store().history().canUndo() || mixer.store().history().canRedo());
}

}  // namespace
}  // namespace ostinel::testing

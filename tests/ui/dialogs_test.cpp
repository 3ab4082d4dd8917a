/*
 * Checks MixerScreen's modal dialogs through the ScreenTest fixture: confirmations for deleting,
 * resetting and quitting, the save question that replaces them over unsaved changes, the top-bar
 * dialogs, help, about and the welcome on first start. Takes left by a killed run are staged by
 * writing a run journal in a forked child that ends without cleanup, after which a new MixerScreen
 * stands for the next start. ProjectViewTest drives the screen as ProjectView: message, export,
 * clipping, replace and progress dialogs, toasts and file dialogs, whose coroutine answers runInto
 * stores in nested optionals so that a wait still open and a dismissed dialog are told apart.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>

#include "base/known_folders.h"
#include "dsp/wav_format.h"
#include "mixer/run_journal.h"
#include "ui/channel_strip.h"
#include "ui/control_btn_p.h"
#include "ui/icon_button_p.h"
#include "ui/info_dialogs_p.h"
#include "ui/mouse.h"
#include "ui/project_button_p.h"
#include "ui/qt_file_picker.h"
#include "ui/screen_fixture.h"
#include "ui/toast_p.h"
#include "ui/top_bar_p.h"
#include "ui/track_scroll_area_p.h"

namespace ostinel::testing {
namespace {

using ui::ModalOverlay;

class DialogTest : public ScreenTest {
 protected:
  // A press at (5, 5) on the overlay, outside the dialog's panel; the tests treat it as dismissing
  // the dialog.
  void clickOutside(ModalOverlay* dialog) { mouseAt(dialog, QEvent::MouseButtonPress, {5, 5}); }
  void click(ModalOverlay* dialog, const char* text) {
    // ASSERT_NE inside this helper only returns from the helper, so a button not found fails the
    // test while the calling test body goes on.
    QPushButton* b = buttonOf(dialog, QString::fromUtf8(text));
    ASSERT_NE(b, nullptr) << text;
    b->click();
    // Lets the dialog's reaction to the click run before the caller checks its effects.
    QApplication::processEvents();
  }
  QStringList buttonsOf(ModalOverlay* dialog) {
    QStringList texts;
    // Only the panel's buttons, in findChildren order, which the expected lists rely on.
    for (auto* b : dialog->panel()->findChildren<QPushButton*>()) texts << b->text();
    return texts;
  }
};

TEST_F(DialogTest, ConfirmationsAskThenAct) {
  giveAudio(0, 5.0);
  giveAudio(6, 5.0);
  mixer.project().setBpm(90);

  // Track index 6; the dialog names it Track 7.
  ModalOverlay* del = screen->confirmDeleteTrack(6);
  EXPECT_EQ(del->title(), "Delete Track Content?");
  EXPECT_TRUE(textsOf(del).contains("Are you sure you want to clear the content of Track 7?"));
  EXPECT_EQ(buttonsOf(del), (QStringList{"Cancel", "Delete"}));
  click(del, "Cancel");
  EXPECT_TRUE(track(6).hasAudio());
  EXPECT_EQ(screen->openDialog(), nullptr);
  // Confirming clears only track index 6; track 0 keeps its audio.
  click(screen->confirmDeleteTrack(6), "Delete");
  EXPECT_FALSE(track(6).hasAudio());
  EXPECT_TRUE(track(0).hasAudio());

  FakeProjectView saved;  // with nothing unsaved, the reset asks as it always did
  saved.fileAnswer = folders.path() + "/song.otx";
  // Saving leaves no unsaved changes, so confirmReset shows its confirmation instead of the save
  // question.
  runToEnd(mixer.project().saveProjectAs(saved));
  ModalOverlay* reset = screen->confirmReset();
  EXPECT_EQ(reset->title(), "Reset All Tracks?");
  EXPECT_TRUE(
      textsOf(reset).contains("Are you sure you want to clear all tracks?\nThis action cannot be undone."));
  EXPECT_EQ(buttonsOf(reset), (QStringList{"Cancel", "RESET ALL"}));
  clickOutside(reset);  // a click outside is a cancel
  // Runs the events the press set off before the dialog is checked as closed.
  QApplication::processEvents();
  EXPECT_EQ(screen->openDialog(), nullptr);
  EXPECT_TRUE(track(0).hasAudio());
  click(screen->confirmReset(), "RESET ALL");
  // RESET ALL brings the tracks back to their initial state and the BPM from 90 back to 120.
  EXPECT_EQ(mixer.store().state().tracks, MixerState::initial().tracks);
  EXPECT_EQ(mixer.store().state().bpm, 120);
}

TEST_F(DialogTest, StripDeleteAsksAboutItsOwnTrack) {
  giveAudio(5, 3.0);
  // Strip index 5 is Track 6; its delete button only opens the confirmation.
  screen->trackArea()->strips()[5]->deleteButton()->click();
  ASSERT_NE(screen->openDialog(), nullptr);
  EXPECT_TRUE(
      textsOf(screen->openDialog()).contains("Are you sure you want to clear the content of Track 6?"));
  EXPECT_TRUE(track(5).hasAudio());  // nothing is cleared before the answer
}

TEST_F(DialogTest, QuitClosesTheDialogBeforeTheExitWork) {
  ModalOverlay* quit = screen->confirmQuit();
  EXPECT_EQ(quit->title(), "Quit Ostinel?");
  EXPECT_TRUE(textsOf(quit).contains("Are you sure you want to quit?\nUnsaved changes will be lost."));
  EXPECT_EQ(buttonsOf(quit), (QStringList{"Cancel", "Quit"}));
  std::optional<std::size_t> exitsWhenClosed;
  // Records how many exits had happened at the moment the dialog closed.
  QObject::connect(quit, &ModalOverlay::closed, [&] { exitsWhenClosed = exitCodes.size(); });
  click(quit, "Quit");
  // 0 means the dialog was already closed when the exit happened; the single exit, with code 0,
  // comes after it.
  EXPECT_EQ(exitsWhenClosed, 0u);
  EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// Quit and Reset All over unsaved changes ask "Save changes to <name>?" instead of their
// confirmation; "Cancel", Escape and a click outside keep everything and the program running.
TEST_F(DialogTest, QuitAndResetOverUnsavedChangesOfferToSaveFirst) {
  // Audio on track 1 counts as an unsaved change, which turns the quit confirmation into the save
  // question.
  giveAudio(0, 5.0);
  ModalOverlay* ask = screen->confirmQuit();
  ASSERT_NE(ask, nullptr);
  // Untitled is the name of a project that has no file yet.
  EXPECT_EQ(ask->title(), "Save changes to Untitled?");
  EXPECT_TRUE(textsOf(ask).contains("Your changes will be lost if you don't save them."));
  EXPECT_EQ(buttonsOf(ask), (QStringList{"Don't Save", "Cancel", "Save"}));
  // Escape here, then Cancel and the click outside below, each close the question without quitting
  // or touching the track.
  press(Qt::Key_Escape);
  EXPECT_EQ(screen->openDialog(), nullptr);
  click(screen->confirmQuit(), "Cancel");
  clickOutside(screen->confirmQuit());
  QApplication::processEvents();
  EXPECT_EQ(screen->openDialog(), nullptr);
  EXPECT_TRUE(exitCodes.empty()) << "still running";
  EXPECT_TRUE(track(0).hasAudio());

  press(Qt::Key_Escape);  // Reset All, asked the same way
  ASSERT_NE(screen->openDialog(), nullptr);
  EXPECT_EQ(screen->openDialog()->title(), "Save changes to Untitled?");
  // Don't Save goes straight on with the reset: the tracks clear and nothing is left unsaved,
  // while the program keeps running.
  click(screen->openDialog(), "Don't Save");
  EXPECT_FALSE(track(0).hasAudio());
  EXPECT_FALSE(mixer.project().hasUnsavedChanges());
  EXPECT_TRUE(exitCodes.empty());

  // New audio makes the project unsaved again, so quitting asks once more and Don't Save exits at
  // once.
  giveAudio(0, 5.0);
  click(screen->confirmQuit(), "Don't Save");
  EXPECT_EQ(screen->openDialog(), nullptr) << "no second confirmation";
  EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// "Save" (or Enter) saves into the project's own file and then quits; a new project asks
// for its file first, and cancelling that keeps the program running.
TEST_F(DialogTest, SaveInTheQuestionSavesAndGoesOnOnlyOnceSaved) {
  giveAudio(0, 5.0);
  // Saving a project without a file opens a file dialog that appears only after events have run,
  // so it is polled for up to 100 × 10 ms.
  click(screen->confirmQuit(), "Save");
  QFileDialog* files = nullptr;
  for (int i = 0; i < 100 && !files; ++i) {
    QTest::qWait(10);
    files = screen->findChild<QFileDialog*>();
  }
  ASSERT_NE(files, nullptr) << "a new project asks where to save";
  // Rejecting the file dialog abandons the save: no exit, and the changes stay unsaved.
  files->reject();
  QTest::qWait(50);
  EXPECT_TRUE(exitCodes.empty());
  EXPECT_TRUE(mixer.project().hasUnsavedChanges());

  FakeProjectView named;
  named.fileAnswer = folders.path() + "/song.otx";
  // Once the project has its own file, the mute is the unsaved change and the question names the
  // file's base name, song.
  runToEnd(mixer.project().saveProjectAs(named));
  mixer.mix().toggleMute(0);
  ModalOverlay* ask = screen->confirmQuit();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->title(), "Save changes to song?");
  QTest::keyClick(ask, Qt::Key_Return);  // the dialog holds the keyboard
  // The save and the quit run asynchronously; polled for up to 500 × 20 ms.
  for (int i = 0; i < 500 && exitCodes.empty(); ++i) QTest::qWait(20);
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  ASSERT_EQ(projects.savedTo.size(), 3u);  // the first archive went nowhere: no file was chosen
  // The last saved project carries the mute made after Save As.
  EXPECT_TRUE(projects.saved.back().tracks[0].isMuted);
  EXPECT_FALSE(mixer.project().hasUnsavedChanges());
}

TEST_F(DialogTest, TopBarButtonsOpenTheirDialogs) {
  auto* bar = screen->topBar();
  // The tooltip of each icon button and the title of the dialog it opens.
  const std::pair<const char*, const char*> icons[] = {{"Help", "Keyboard Shortcuts"},
                                                       {"About", "About Ostinel"},
                                                       {"Reset All", "Reset All Tracks?"},
                                                       {"Quit", "Quit Ostinel?"}};
  for (const auto& [tooltip, title] : icons) {
    ui::IconButton* b = bar->iconButton(QString::fromUtf8(tooltip));
    ASSERT_NE(b, nullptr) << tooltip;
    b->click();
    ASSERT_NE(screen->openDialog(), nullptr) << tooltip;
    EXPECT_EQ(screen->openDialog()->title(), QString::fromUtf8(title));
    // Each dialog is closed before the next click, so every button has to open its own.
    screen->openDialog()->finish();
  }
  // The tools are text buttons found by label, and their dialog titles are spelt differently from
  // the labels.
  for (const char* tool : {"TUNER", "AUTO-BPM"}) {
    bar->button(QString::fromUtf8(tool))->click();
    ASSERT_NE(screen->openDialog(), nullptr) << tool;
    EXPECT_EQ(screen->openDialog()->title(), QString::fromUtf8(tool) == "TUNER" ? "Tuner" : "Auto-BPM");
    screen->openDialog()->finish();
  }
  bar->iconButton("Settings")->click();
  ASSERT_NE(screen->openDialog(), nullptr);
  EXPECT_EQ(screen->openDialog()->title(), "Audio Settings");
  screen->openDialog()->finish();
}

TEST_F(DialogTest, ProjectButtonsCallTheHookWithTheScreensView) {
  std::vector<std::string> calls;
  ProjectView* seen = nullptr;
  auto record = [&](const char* name) {
    // Each hook records its name and the view it was given, and completes at once.
    return [&calls, &seen, name](ProjectView& view) -> QCoro::Task<> {
      calls.emplace_back(name);
      seen = &view;
      co_return;
    };
  };
  screen->setProjectActions({.load = record("load"),
                             .save = record("save"),
                             .exportMix = record("export"),
                             .exportTracks = record("tracks")});
  for (const char* label : {"LOAD", "SAVE", "EXPORT"})
    screen->topBar()->button(QString::fromUtf8(label))->click();
  // Export Tracks is EXPORT's second action, as Save As is SAVE's.
  QAbstractButton* exportButton = screen->topBar()->button("EXPORT");
  // Both the context-menu request and a shift-click on EXPORT call exportTracks, which is why
  // tracks appears twice.
  emit exportButton->customContextMenuRequested({5, 5});
  QTest::mouseClick(exportButton, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(calls, (std::vector<std::string>{"load", "save", "export", "tracks", "tracks"}));
  // seen holds the view of the last call, which must be the screen's own projectView.
  EXPECT_EQ(seen, &screen->projectView());
}

TEST_F(DialogTest, HelpListsTheShortcutsAndOpensTheSite) {
  ModalOverlay* help = screen->showHelpDialog();
  const QStringList texts = textsOf(help);
  for (const char* line :
       {"Ostinel", "Multiplatform assistant for musicians", "Keyboard Shortcuts",
        "Track 1 - 8: Toggle Record Arm", "  Delete Content: Ctrl + Alt + 1-8", "Playback: Space",
        "Record: Ctrl + Space", "Loop In / Out: I / O", "Loop On / Off: R", "Help: 0",
        "Save / Load / Export: S / L / E", "Export Tracks: X", "Tab: Set BPM", "Detailed manual for Ostinel at:", "Close"}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(line))) << line;
  }
  // The lines keep their order.
  QStringList lines;
  // Keeps, in the order shown, each non-empty text that is one of helpLines, then compares with
  // helpLines minus its empty entries, so a reordered or dropped line fails.
  for (const QString& t : texts) {
    if (ui::helpLines().contains(t) && !t.isEmpty()) lines << t;
  }
  QStringList expected = ui::helpLines();
  expected.removeAll(QString());
  EXPECT_EQ(lines, expected);

  // The site link is the panel's last label; activating it must put the product site's URL into
  // opened.
  auto* link = help->panel()->findChildren<QLabel*>().last();
  emit link->linkActivated(link->text());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(ui::kProductSite));
  EXPECT_FALSE(help->isClosed());  // the dialog stays open
  click(help, "Close");
  EXPECT_EQ(screen->openDialog(), nullptr);
}

TEST_F(DialogTest, AboutShowsVersionRightsAndTheSite) {
  ModalOverlay* about = screen->showAboutDialog();
  const QStringList texts = textsOf(about);
  for (const char* line :
       {"About Ostinel", "Ostinel v1.2", "A simple multi-track recorder for musicians.", "Close"}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(line))) << line;
  }
  // Only checks that some text mentions rights, not its wording.
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains("rights"); }));
}

// Runs `write` in a child process that then ends, as a killed run would have. A child forked
// from this many-threaded process can block for good on a lock another thread held at the
// fork (the allocator's, say): such a child is ended and the write tried again in a new one.
void inAKilledRun(const std::function<void()>& write) {
  // Up to three forks; each child gets 500 × 20 ms, 10 seconds, to finish before it is taken as
  // stuck.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The child is a copy of this process holding only the forking thread, so a lock another
    // thread held at the fork stays locked in it.
    const pid_t child = fork();
    // ASSERT_GE inside this void function returns from it, leaving the failure recorded for the
    // test.
    ASSERT_GE(child, 0);
    if (child == 0) {
      write();
      // _exit ends the child without running destructors or atexit handlers, so the journal is
      // left as a killed run would leave it.
      _exit(0);
    }
    for (int waited = 0; waited < 500; ++waited) {
      // WNOHANG returns at once; a child that has ended is reaped here.
      if (waitpid(child, nullptr, WNOHANG) == child) return;
      QThread::msleep(20);
    }
    // A child still running is killed and reaped before the next try.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  // Reached only when all three children were stuck.
  FAIL() << "no child wrote the killed run's journal";
}

// The first start: the welcome dialog opens once the screen has been drawn.
// Takes a killed run left behind are offered at the next start, one at a time and before
// the welcome; a click outside keeps the file, as nothing is deleted without asking.
TEST_F(DialogTest, RecoveredTakesAreOfferedOneAtATimeAndDismissingKeepsTheFile) {
  // Journals go under runs in the application support folder, which also holds the takes.
  const QString root = known_folders::applicationSupport() + "/runs";
  const QString first = known_folders::applicationSupport() + "/rec_1.wav";
  const QString second = known_folders::applicationSupport() + "/rec_2.wav";
  // The take time each journal entry records, which the offer shows to the minute.
  const QDateTime at(QDate(2024, 5, 1), QTime(14, 3, 9));
  inAKilledRun([&] {  // a run killed during its second take
    RunJournal run(root, known_folders::applicationSupport());
    for (const QString& path : {first, second}) {
      // Track id 2, offered as track 3.
      run.noteTake(2, path, at);
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      // The header declares a data size of 0, so the 1:05 in the offer comes from the bytes that
      // follow: 44100 × 4 × 65 of them, 65 seconds at 4 bytes a frame.
      const auto header = dsp::canonicalWavHeader(0, 44100, 2);
      file.write(reinterpret_cast<const char*>(header.data()), 44);
      file.write(QByteArray(44100 * 4 * 65, '\1'));  // 1:05
      file.flush();
      run.noteTakeMade(path);
    }
  });
  // A new screen over the same mixer stands for the next start and reads the journal left behind.
  screen = std::make_unique<MixerScreen>(mixer, scheduler);  // the next start
  MixerScreen& fresh = *screen;
  fresh.resize(1920, 1080);
  fresh.show();
  // The offer only appears after the screen's first frame; polled for up to 50 × 20 ms.
  for (int i = 0; i < 50 && !fresh.openDialog(); ++i) QTest::qWait(20);  // after the first frame
  ModalOverlay* offer = fresh.openDialog();
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(textsOf(offer), (QStringList{"Recovered take", "Recovered take from 2024-05-01 14:03, 1:05", first,
                                         "Delete", "Keep the file", "Put it on track 3"}));
  // Dismissing keeps the file on disk and tells where it is in a toast.
  clickOutside(offer);
  QApplication::processEvents();
  EXPECT_TRUE(QFile::exists(first));
  EXPECT_EQ(fresh.toast()->text(), "Take kept at " + first);
  offer = fresh.openDialog();
  ASSERT_NE(offer, nullptr) << "the second take is offered next";
  // Delete removes the second take's file and leaves no dialog open.
  click(offer, "Delete");
  EXPECT_FALSE(QFile::exists(second));
  EXPECT_EQ(fresh.openDialog(), nullptr);
  // Both takes are off the recovery list once each has been answered.
  EXPECT_TRUE(mixer.takes().recoverTakes().empty()) << "each is offered once";
}

// A killed run that left one take, recorded for track `trackId`.
void leaveAKilledRunsTake(const QString& path, int trackId) {
  inAKilledRun([&] {
    RunJournal run(known_folders::applicationSupport() + "/runs", known_folders::applicationSupport());
    run.noteTake(trackId, path, QDateTime(QDate(2024, 5, 1), QTime(14, 3, 9)));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const auto header = dsp::canonicalWavHeader(0, 44100, 2);
    file.write(reinterpret_cast<const char*>(header.data()), 44);
    // One second of audio at 4 bytes a frame.
    file.write(QByteArray(44100 * 4, '\1'));
    file.flush();
    run.noteTakeMade(path);
  });
}

// A recovered take never takes a track's audio without asking: it is offered the first
// track without audio when its own holds some, and when every track holds audio, replacing
// its own is confirmed first (not confirmed: it is offered again).
TEST_F(DialogTest, RecoveredTakesGoOnlyOnEmptyTracksOrAskBeforeReplacing) {
  const QString take = known_folders::applicationSupport() + "/rec_7.wav";
  // Track id 2, track 3, already holds audio, so the take meant for it is offered track 1, the
  // first without audio.
  giveAudio(2, 5.0);
  leaveAKilledRunsTake(take, 2);
  screen = std::make_unique<MixerScreen>(mixer, scheduler);
  screen->resize(1920, 1080);
  screen->show();
  for (int i = 0; i < 50 && !screen->openDialog(); ++i) QTest::qWait(20);
  ModalOverlay* offer = screen->openDialog();
  ASSERT_NE(offer, nullptr);
  EXPECT_TRUE(textsOf(offer).contains("Put it on track 1"));
  EXPECT_FALSE(textsOf(offer).contains("Put it on track 3"));
  click(offer, "Put it on track 1");
  EXPECT_EQ(track(0).audioFilePath, take);
  // The path the fixture's giveAudio left on track index 2 stays.
  EXPECT_EQ(track(2).audioFilePath, "/music/track2.wav") << "its own track keeps its audio";

  const QString second = known_folders::applicationSupport() + "/rec_8.wav";
  // Every track now holds audio, so the second take can only replace its own track, and asks
  // before it does.
  for (int id = 0; id < 8; ++id) giveAudio(id, 1.0);
  leaveAKilledRunsTake(second, 2);
  // Another new screen, another start, picks up the second journal.
  screen = std::make_unique<MixerScreen>(mixer, scheduler);
  screen->resize(1920, 1080);
  screen->show();
  for (int i = 0; i < 50 && !screen->openDialog(); ++i) QTest::qWait(20);
  ASSERT_NE(screen->openDialog(), nullptr);
  click(screen->openDialog(), "Replace track 3");
  ModalOverlay* confirm = screen->openDialog();
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), "Replace Track 3?");
  // Cancelling the replace confirmation brings the offer back and leaves track 3 as it was.
  click(confirm, "Cancel");
  ASSERT_NE(screen->openDialog(), nullptr) << "offered again";
  EXPECT_EQ(track(2).audioFilePath, "/music/track2.wav");
  click(screen->openDialog(), "Replace track 3");
  click(screen->openDialog(), "Replace");
  EXPECT_EQ(track(2).audioFilePath, second);
  EXPECT_EQ(screen->openDialog(), nullptr);
}

// Uses DialogTest's fixture as it stands, whose stored welcome flag keeps the welcome closed.
class WelcomeTest : public DialogTest {};

TEST_F(WelcomeTest, FlagTrueKeepsTheWelcomeClosed) {
  // Long enough for the welcome to have appeared if the screen were going to show one.
  QTest::qWait(50);
  EXPECT_EQ(screen->openDialog(), nullptr);
}

// Polls up to 50 × 10 ms for the dialog the screen opens after its first frame; nullptr if none
// came.
ModalOverlay* welcomeOf(MixerScreen& screen) {
  for (int i = 0; i < 50 && !screen.openDialog(); ++i) QTest::qWait(10);
  return screen.openDialog();
}

class StoredFalseTest : public ScreenTest {
 protected:
  // Starts with the welcome flag stored as false, which still lets the welcome open.
  StoredFalseTest() : ScreenTest(false) {}
};

class FirstStartTest : public ScreenTest {
 protected:
  // nullopt: no flag stored at all, as on a first start.
  FirstStartTest() : ScreenTest(std::nullopt) {}
  void clickWelcome(const char* text) {
    ModalOverlay* welcome = welcomeOf(*screen);
    ASSERT_NE(welcome, nullptr);
    buttonOf(welcome, QString::fromUtf8(text))->click();
    QApplication::processEvents();
  }
};

// After its first frame the screen starts the controller's init, which reads the stored
// latency correction.
TEST_F(FirstStartTest, FirstFrameStartsTheControllersInit) {
  // Stored before the second screen exists; that screen must not read it until it has been shown.
  Preferences().setInt(Takes::kLatencyCorrectionKey, 42);
  MixerScreen second(mixer, scheduler);
  // Constructing the screen alone does not run the init.
  EXPECT_EQ(mixer.store().state().globalLatencyCorrection, 0);
  second.show();
  // Retries for up to 2 seconds while events run, since the init starts only after the first
  // frame.
  QTRY_COMPARE_WITH_TIMEOUT(mixer.store().state().globalLatencyCorrection, 42, 2000);
}

TEST_F(StoredFalseTest, WelcomeOpens) {
  EXPECT_NE(welcomeOf(*screen), nullptr);
}

TEST_F(FirstStartTest, WelcomeOpensWithItsTexts) {
  ModalOverlay* welcome = welcomeOf(*screen);
  ASSERT_NE(welcome, nullptr);
  EXPECT_EQ(welcome->title(), "Ostinel");
  const QStringList texts = textsOf(welcome);
  for (const char* line :
       {"We recommend calibrating latency for precise track synchronization during recording and playback",
        "Calibrate", "Quick control using keyboard shortcuts overview", "Help", "Do not show again",
        "Cancel"}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(line))) << line;
  }
}

TEST_F(FirstStartTest, CancelStoresNothing) {
  clickWelcome("Cancel");
  // Cancel leaves the flag unset, so the welcome would open again at the next start.
  EXPECT_EQ(Preferences().boolValue(MixerScreen::kWelcomeSeenKey), std::nullopt);
  EXPECT_EQ(screen->openDialog(), nullptr);
}

TEST_F(FirstStartTest, DoNotShowAgainStoresTheFlag) {
  clickWelcome("Do not show again");
  EXPECT_EQ(Preferences().boolValue(MixerScreen::kWelcomeSeenKey), true);
  EXPECT_EQ(screen->openDialog(), nullptr);
}

TEST_F(FirstStartTest, HelpLeadsToTheHelpDialog) {
  clickWelcome("Help");
  ASSERT_NE(screen->openDialog(), nullptr);
  EXPECT_EQ(screen->openDialog()->title(), "Keyboard Shortcuts");
}

TEST_F(FirstStartTest, CalibrateLeadsToTheSettingsWithoutCalibrating) {
  clickWelcome("Calibrate");
  ASSERT_NE(screen->openDialog(), nullptr);
  EXPECT_EQ(screen->openDialog()->title(), "Audio Settings");
  // Opening the settings starts no recording, so no calibration ran.
  EXPECT_TRUE(recorder.starts.empty());
}

// The screen as the view of the project actions.
class ProjectViewTest : public DialogTest {
 protected:
  ProjectView& view() { return screen->projectView(); }
  QFileDialog* fileDialog() {
    // The file dialog is created by the coroutine while events are processed; findChild then finds
    // it among the screen's children.
    QApplication::processEvents();
    return screen->findChild<QFileDialog*>();
  }
  // Opens "Save Error" with one "OK" through the view; `done` turns true when its wait ends.
  void showSaveError(ProjectView::DialogKind kind, bool& done) {
    // The view, the flag and the kind are coroutine parameters rather than lambda captures: the
    // lambda object dies at the end of this statement while the coroutine still waits, so captures
    // would dangle, while reference parameters keep pointing at the fixture's view and the
    // caller's flag, which must outlive the dialog.
    async::detach([](ProjectView& v, bool& flag, ProjectView::DialogKind k) -> QCoro::Task<> {
      co_await v.showDialog(QStringLiteral("Save Error"), QStringLiteral("Failed to generate project file"),
                            k);
      flag = true;
    }(view(), done, kind));
  }
};

TEST_F(ProjectViewTest, DialogsWithOneOkCompleteWhenClosed) {
  for (const auto kind : {ProjectView::DialogKind::error, ProjectView::DialogKind::info}) {
    bool done = false;
    showSaveError(kind, done);
    ModalOverlay* dialog = screen->openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(textsOf(dialog), (QStringList{"Save Error", "Failed to generate project file", "OK"}));
    auto* title = dialog->panel()->findChildren<QLabel*>().first();
    // Only the error kind colours its title with this RGB value; info leaves it out.
    EXPECT_EQ(title->styleSheet().contains("255,82,82"), kind == ProjectView::DialogKind::error);
    // The wait is still pending while the dialog is open.
    EXPECT_FALSE(done);
    click(dialog, "OK");
    EXPECT_TRUE(done);
  }
}

// The one button of a message dialog answers Enter, Return and Space; the key goes no further.
TEST_F(ProjectViewTest, DialogsWithOneOkCloseOnEnterAndSpace) {
  giveAudio(0, 5.0);
  for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    for (const auto kind : {ProjectView::DialogKind::error, ProjectView::DialogKind::info}) {
      bool done = false;
      showSaveError(kind, done);
      ASSERT_NE(screen->openDialog(), nullptr);
      // Each key closes the dialog and ends the wait.
      press(key);
      EXPECT_TRUE(done) << key;
      EXPECT_EQ(screen->openDialog(), nullptr) << key;
    }
  }
  // The dialog consumed Space: had it reached the screen, playback would have started.
  EXPECT_FALSE(mixer.store().state().isPlaying) << "Space reached the screen's play shortcut";
}

TEST_F(ProjectViewTest, ExportFormatIsChosenWithItsBitsAndLoudnessOrDismissed) {
  using Container = project::AudioFileKind::Container;
  auto button = [&](const QString& text) -> QAbstractButton* {
    for (auto* b : screen->openDialog()->panel()->findChildren<QAbstractButton*>()) {
      if (b->text() == text) return b;
    }
    // Non-fatal: the case goes on and fails on its expected format.
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
  };
  const struct {
    QStringList clicks;  // the options, then the format
    ProjectView::ExportChoice chosen;
  } cases[] = {
      {{"Export to WAV"}, {.kind = {Container::wav, 16}}},
      {{"Export to MP3"}, {.kind = {Container::mp3, 16}}},
      {{"24 bit", "\u221223 LUFS (broadcast)", "Export to FLAC"}, {.kind = {Container::flac, 24}, .normalizeLufs = -23.0}},
      {{"24 bit", "16 bit", "\u221214 LUFS (streaming)", "Off", "Export to WAV"}, {.kind = {Container::wav, 16}}},
      {{"\u221214 LUFS (streaming)", "Export to FLAC"}, {.kind = {Container::flac, 16}, .normalizeLufs = -14.0}},
  };
  // The options are toggles: 16 bit after 24 bit goes back to 16, Off drops the loudness target,
  // and a case that touches neither keeps 16 bits and no normalisation.
  for (const auto& c : cases) {
    // The outer optional is set when the choice's coroutine has finished; the inner one stays
    // empty when the dialog was dismissed without a format.
    std::optional<std::optional<ProjectView::ExportChoice>> format;
    runInto(view().chooseExportFormat(), format);
    ASSERT_NE(screen->openDialog(), nullptr);
    EXPECT_EQ(screen->openDialog()->title(), "Export Format");
    for (const QString& text : c.clicks) {
      if (QAbstractButton* b = button(text)) b->click();
    }
    QApplication::processEvents();
    // Clicking the format both picks it and ends the wait.
    EXPECT_EQ(format, std::optional(std::optional(c.chosen))) << c.clicks.join(", ").toStdString();
  }

  std::optional<std::optional<ProjectView::ExportChoice>> format;
  runInto(view().chooseExportFormat(), format);
  // A click outside completes the wait with an empty inner optional rather than leaving it open.
  clickOutside(screen->openDialog());
  QApplication::processEvents();
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(*format, std::nullopt);
}

TEST_F(ProjectViewTest, TheTracksExportOffersWavOrFlacTheirBitsAndDry) {
  using Container = project::AudioFileKind::Container;
  const struct {
    QStringList clicks;
    ProjectView::TracksChoice chosen;
  } cases[] = {
      {{"Export to WAV"}, {.kind = {Container::wav, 16}}},
      {{"24 bit", "Dry (unity, centre)", "Export to FLAC"}, {.kind = {Container::flac, 24}, .dry = true}},
      {{"Dry (unity, centre)", "As mixed", "Export to FLAC"}, {.kind = {Container::flac, 16}}},
  };
  for (const auto& c : cases) {
    std::optional<std::optional<ProjectView::TracksChoice>> chosen;
    runInto(view().chooseTracksExport(), chosen);
    ModalOverlay* dialog = screen->openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Export Tracks");
    QStringList offered;
    for (auto* b : dialog->panel()->findChildren<QAbstractButton*>()) offered << b->text();
    // The tracks export offers no MP3.
    EXPECT_FALSE(offered.contains("Export to MP3"));
    // As mixed after Dry turns dry back off, as the third case shows.
    for (const QString& text : c.clicks) {
      for (auto* b : dialog->panel()->findChildren<QAbstractButton*>()) {
        if (b->text() == text) b->click();
      }
    }
    QApplication::processEvents();
    EXPECT_EQ(chosen, std::optional(std::optional(c.chosen))) << c.clicks.join(", ").toStdString();
  }
}

TEST_F(ProjectViewTest, TheClippingQuestionSaysHowMuchAndAnswersWhatWasPressed) {
  using Choice = ProjectView::ClipChoice;
  const struct {
    const char* button;  // none: Escape
    Choice answer;
  } cases[] = {{"Lower the master", Choice::lowerMaster},
               {"Normalize", Choice::normalize},
               {"Export anyway", Choice::exportAnyway},
               {"Cancel", Choice::cancel},
               {nullptr, Choice::cancel}};
  for (const auto& c : cases) {
    std::optional<Choice> answer;
    // 1234 is the clipped sample count the question must repeat.
    runInto(view().askAboutClipping(1234), answer);
    ModalOverlay* dialog = screen->openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "The mix clips");
    bool said = false;
    // Searched across the whole dialog, not only its panel.
    for (auto* label : dialog->findChildren<QLabel*>()) said |= label->text().startsWith("1234 samples over full scale");
    EXPECT_TRUE(said);
    if (c.button) {
      for (auto* b : dialog->findChildren<QAbstractButton*>()) {
        if (b->text() == c.button) b->click();
      }
    } else {
      // Escape answers cancel, the same as the Cancel button.
      press(Qt::Key_Escape);
    }
    QApplication::processEvents();
    EXPECT_EQ(answer, c.answer) << (c.button ? c.button : "Escape");
    EXPECT_EQ(screen->openDialog(), nullptr);
  }
}

TEST_F(ProjectViewTest, TheReplaceQuestionNamesTheFirstFilesAndReplacesOnlyOnReplace) {
  const QStringList six = {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav"};
  const struct {
    QStringList names;
    const char* button;  // none: Escape
    bool answer;
    const char* title;
  } cases[] = {{six, "Replace", true, "Replace 6 files?"},
               {{"a.wav"}, "Cancel", false, "Replace 1 file?"},
               {six, nullptr, false, "Replace 6 files?"}};
  for (const auto& c : cases) {
    std::optional<bool> answer;
    runInto(view().askToReplaceFiles("/songs", c.names), answer);
    ModalOverlay* dialog = screen->openDialog();
    ASSERT_NE(dialog, nullptr);
    // The title counts the files and says file for a single one.
    EXPECT_EQ(dialog->title(), c.title);
    QString said;
    for (auto* label : dialog->findChildren<QLabel*>()) said += label->text() + "\n";
    EXPECT_TRUE(said.contains("/songs already holds")) << said.toStdString();
    EXPECT_TRUE(said.contains("a.wav")) << said.toStdString();
    // With six names only the first four are listed and the other two summed up as and 2 more.
    if (c.names.size() == 6) {
      EXPECT_TRUE(said.contains("d.wav") && !said.contains("e.wav") && said.contains("and 2 more"))
          << said.toStdString();
    }
    if (c.button) {
      for (auto* b : dialog->findChildren<QAbstractButton*>()) {
        if (b->text() == c.button) b->click();
      }
    } else {
      press(Qt::Key_Escape);
    }
    QApplication::processEvents();
    EXPECT_EQ(answer, c.answer) << (c.button ? c.button : "Escape");
    EXPECT_EQ(screen->openDialog(), nullptr);
  }
}

TEST_F(ProjectViewTest, ProgressShowsThePercentageAndOnlyCancelOrEscapeStopsTheWork) {
  for (const bool byKey : {false, true}) {
    // Shared with the dialog, which reads its fraction and sets its cancel flag.
    const auto work = std::make_shared<WorkProgress>();
    work->set(0.42);
    view().showProgress(work);
    ModalOverlay* progress = screen->openDialog();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->title(), "progress");
    auto* bar = progress->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "42%");
    work->set(0.5);  // as a worker thread would
    // The test thread tells the bar nothing, so this wait lets the bar's own refresh pick up 50%.
    QTest::qWait(250);
    EXPECT_EQ(bar->text(), "50%");

    clickOutside(progress);
    QApplication::processEvents();
    EXPECT_FALSE(work->isCancelled()) << "a click outside is no cancel";
    if (byKey) {
      press(Qt::Key_Escape);
    } else {
      buttonOf(progress, QStringLiteral("Cancel"))->click();
    }
    QApplication::processEvents();
    // Cancel or Escape only marks the work cancelled.
    EXPECT_TRUE(work->isCancelled());
    // The bar stays until the work has stopped and the caller closes it.
    EXPECT_EQ(screen->openDialog(), progress);
    // hideProgress is what closes the bar.
    view().hideProgress();
    QApplication::processEvents();
    EXPECT_EQ(screen->openDialog(), nullptr);
  }
}

TEST_F(ProjectViewTest, MessagesShowAtTheBottomForTheirTime) {
  // isShown follows the screen's visibility: true here, false after hide.
  EXPECT_TRUE(view().isShown());
  view().showMessage(QStringLiteral("Project loaded successfully"), Millis(4000));
  EXPECT_TRUE(screen->toast()->isVisible());
  EXPECT_EQ(screen->toast()->text(), "Project loaded successfully");
  EXPECT_EQ(screen->toast()->duration(), Millis(4000));
  // The toast sits in the lower half of the screen.
  EXPECT_GT(screen->toast()->geometry().top(), screen->height() / 2);
  screen->hide();
  EXPECT_FALSE(view().isShown());
}

TEST_F(ProjectViewTest, SaveDialogProposesTheNameAndFilter) {
  std::optional<std::optional<QString>> chosen;
  runInto(view().pickSaveFile(QStringLiteral("Save Project"), QStringLiteral("project.otx"),
                              ProjectView::FileFilter::project),
          chosen);
  QFileDialog* dialog = fileDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Save Project");
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  // Only the project filter is offered.
  EXPECT_EQ(dialog->nameFilters(), QStringList{"Ostinel project (*.otx)"});
  ASSERT_FALSE(dialog->selectedFiles().isEmpty());
  // The proposed name is preselected, with a folder before it.
  EXPECT_TRUE(dialog->selectedFiles().first().endsWith("/project.otx"));
  const QString target = folders.path() + "/song";
  // fileNameEdit is the line edit of Qt's widget-based file dialog; a name typed without extension
  // comes back exactly as typed.
  dialog->findChild<QLineEdit*>("fileNameEdit")->setText(target);
  static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
  QApplication::processEvents();
  EXPECT_EQ(chosen, std::optional<QString>(target));
}

TEST_F(ProjectViewTest, CancelledOpenDialogGivesNothing) {
  std::optional<std::optional<QString>> chosen;
  runInto(view().pickOpenFile(ProjectView::FileFilter::audio), chosen);
  QFileDialog* dialog = fileDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  dialog->reject();
  QApplication::processEvents();
  ASSERT_TRUE(chosen.has_value());
  // Rejecting still completes the wait, with no path.
  EXPECT_EQ(*chosen, std::nullopt);
}

// Every format the engine plays is listed without typing its path; files of other kinds,
// AAC and M4A voice memos and MIDI among them, stay out of the list.
TEST_F(ProjectViewTest, TrackLoaderListsEveryFormatTheEnginePlays) {
  // Parented to the screen so its file dialog is found among the screen's children.
  ui::QtFilePicker filePicker(screen.get());
  std::optional<std::optional<QString>> chosen;
  runInto(filePicker.openAudioFile(), chosen);
  QFileDialog* dialog = fileDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  ASSERT_EQ(dialog->nameFilters().size(), 1);
  const QString filter = dialog->nameFilters().first();
  EXPECT_TRUE(filter.startsWith("Audios (")) << filter.toStdString();
  // Takes the patterns between the parentheses: Audios (*.wav *.flac) gives *.wav and *.flac.
  const QStringList patterns = filter.section('(', 1).chopped(1).split(' ');

  // Every file listed loads: the kinds no reader here decodes are left out.
  const QStringList listed = {"take.wav", "take.flac", "take.ogg", "take.oga", "take.opus", "take.mp3"};
  // Empty files suffice, as only their names are matched against the filter.
  for (const QString& name :
       listed + QStringList{"notes.txt", "song.otx", "voice.m4a", "voice.aac", "song.midi"}) {
    QFile file(folders.path() + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // QDir applies the dialog's own patterns, so this is the list the dialog would show.
  QStringList shown = QDir(folders.path()).entryList(patterns, QDir::Files);
  shown.sort();
  QStringList expected = listed;
  expected.sort();
  EXPECT_EQ(shown, expected);

  const QString take = folders.path() + "/take.flac";
  // Choosing a listed file returns its full path.
  dialog->findChild<QLineEdit*>("fileNameEdit")->setText(take);
  static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
  QApplication::processEvents();
  EXPECT_EQ(chosen, std::optional<QString>(take));
}

}  // namespace
}  // namespace ostinel::testing

/*
 * Exercises AutoBpmDialog through the screen fixture: with no file on track 1 it explains and
 * analyses nothing; otherwise it shows an analysing state, then the rounded tempo with a Set
 * button, or the detector's error text. Most tests swap the tempo detector for FakeDetector
 * through setToolServices; the dialog's worker calls it off the UI thread, and settles polls
 * display() until the analysis has ended. The last test puts the program's own detector on a
 * series of malformed files to check that every one ends in a state and none hangs.
 */
#include "ui/auto_bpm_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "support/wav_bytes.h"
#include "support/waveforms.h"
#include "ui/project_button_p.h"
#include "ui/screen_fixture.h"
#include "ui/top_bar_p.h"

namespace ostinel::testing {
namespace {

using ui::AutoBpmDialog;
using Display = AutoBpmDialog::Display;

// The tempo detector as the dialog's worker sees it: answers `tempo` after `delay`, or raises
// `error` when there is no tempo. Shared with the worker, so it outlives a late answer.
struct FakeDetector {
  // Long enough that the dialog is still analysing when a test first looks at it.
  std::chrono::milliseconds delay{60};
  // An empty optional makes analyze throw `error` instead of returning a tempo.
  std::optional<double> tempo = 120.0;
  std::string error;
  // Atomic because the worker thread increments them while the test thread reads them; calls
  // counts starts of the delay, answered counts its ends.
  std::atomic<int> calls{0};
  std::atomic<int> answered{0};
  // Guards lastPath, which the worker writes and the test reads.
  std::mutex mutex;
  QString lastPath;

  double analyze(const QString& path) {
    ++calls;
    {
      std::lock_guard lock(mutex);
      lastPath = path;
    }
    std::this_thread::sleep_for(delay);
    ++answered;
    if (!tempo) throw std::runtime_error(error);
    return *tempo;
  }
};

class AutoBpmTest : public ScreenTest {
 protected:
  AutoBpmTest() {
    // detector is already built here, because default member initializers run before the
    // constructor body.
    screen->setToolServices(
        {.analyzeTempo = [d = detector](const QString& path) { return d->analyze(path); }});
  }

  // Puts a file on track 1 as loading it would.
  void loadTrack1(const QString& path) {
    // Registers a 5-second sound for the path and makes the picker answer with it, so
    // loadTrackFile(0), which is track 1, loads it without a real file dialog.
    playback.addSound(path, std::chrono::seconds(5));
    picker.answer = path;
    run(mixer.project().loadTrackFile(0));
  }
  AutoBpmDialog* open() {
    auto* dialog = qobject_cast<AutoBpmDialog*>(screen->showAutoBpmDialog());
    // Non-fatal, so a caller gets nullptr back and fails on its own next step.
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  static bool settles(AutoBpmDialog* dialog, int timeoutMs = 5000) {
    // True once display() leaves analysing, whether for tempo, error or noTrack; false on timeout.
    return QTest::qWaitFor([&] { return dialog->display() != Display::analysing; }, timeoutMs);
  }

  std::shared_ptr<FakeDetector> detector = std::make_shared<FakeDetector>();
};

TEST_F(AutoBpmTest, WithoutAFileOnTrack1ItExplainsAndAnalysesNothing) {
  // Track index 3 is track 4.
  giveAudio(3, 5.0);  // audio elsewhere does not count
  press(Qt::Key_A);
  auto* dialog = qobject_cast<AutoBpmDialog*>(screen->openDialog());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->display(), Display::noTrack);
  EXPECT_EQ(dialog->shownTexts(),
            (QStringList{"Auto-BPM", "ESC to Close", AutoBpmDialog::kNoTrackText, "Close"}));
  // Gives a worker time to start, so calls staying at 0 shows that none was started.
  QTest::qWait(100);
  EXPECT_EQ(detector->calls.load(), 0);
}

TEST_F(AutoBpmTest, ShowsTheTempoRoundedAndSetsIt) {
  loadTrack1(QStringLiteral("/music/idea.wav"));
  struct Case {
    double detected;
    const char* shown;
    int set;
  };
  // 97.5 rounds half up to 98, 120.187 down to 120 and 96.49 down to 96; the BPM that Set stores
  // matches the shown number.
  for (const Case c : {Case{97.5, "98 BPM", 98}, Case{120.187, "120 BPM", 120}, Case{96.49, "96 BPM", 96}}) {
    detector->tempo = c.detected;
    // Reopened each round through the top bar, since Set closes the dialog.
    screen->topBar()->button(QStringLiteral("AUTO-BPM"))->click();
    auto* dialog = qobject_cast<AutoBpmDialog*>(screen->openDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->display(), Display::analysing);
    EXPECT_EQ(dialog->shownTexts(),
              (QStringList{"Auto-BPM", "ESC to Close", AutoBpmDialog::kAnalysingText, "Close"}));
    ASSERT_TRUE(settles(dialog));
    EXPECT_EQ(dialog->display(), Display::tempo);
    EXPECT_EQ(dialog->shownTexts(), (QStringList{"Auto-BPM", "ESC to Close", "Detected Tempo:", c.shown,
                                                 "Do you want to adjust the metronome?", "Close", "Set"}));
    dialog->setButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(mixer.store().state().bpm, c.set) << c.detected;
    EXPECT_EQ(screen->openDialog(), nullptr);
  }
  // The worker wrote lastPath under this lock.
  std::lock_guard lock(detector->mutex);
  EXPECT_EQ(detector->lastPath, "/music/idea.wav");
}

TEST_F(AutoBpmTest, ARaisedErrorIsShownWithoutSet) {
  loadTrack1(QStringLiteral("/music/idea.wav"));
  // A known BPM before the failing analysis shows that closing the error leaves it as it was.
  mixer.project().setBpm(100);
  detector->tempo.reset();
  detector->error = "Cannot open file, path = '/music/idea.wav'";
  AutoBpmDialog* dialog = open();
  ASSERT_TRUE(settles(dialog));
  EXPECT_EQ(dialog->display(), Display::error);
  // The thrown message is shown whole after the error prefix, and no Set button is offered.
  EXPECT_EQ(dialog->shownTexts(),
            (QStringList{"Auto-BPM", "ESC to Close",
                         "Analýza selhala: Cannot open file, path = '/music/idea.wav'", "Close"}));
  press(Qt::Key_Escape);
  EXPECT_EQ(screen->openDialog(), nullptr);
  EXPECT_EQ(mixer.store().state().bpm, 100);
}

TEST_F(AutoBpmTest, ClosingDuringTheAnalysisDropsItsLateAnswer) {
  loadTrack1(QStringLiteral("/music/idea.wav"));
  mixer.project().setBpm(100);
  // 300 ms keeps the worker busy well past the Escape.
  detector->delay = std::chrono::milliseconds(300);
  detector->tempo = 150.0;
  AutoBpmDialog* dialog = open();
  // Created before the close, so any analysisFinished emitted after it is counted.
  QSignalSpy answers(dialog, &AutoBpmDialog::analysisFinished);
  press(Qt::Key_Escape);
  EXPECT_EQ(screen->openDialog(), nullptr) << "closed at once: the worker is not waited for";
  // Waits until the worker has actually returned its 150, then 50 ms more for anything it queued
  // to be delivered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return detector->answered.load() == 1; }, 5000));
  QTest::qWait(50);
  EXPECT_EQ(mixer.store().state().bpm, 100);
  EXPECT_EQ(metronome.bpm(), 100) << "nothing reached the metronome either";
  EXPECT_EQ(answers.count(), 0);
}

// The real detector over files that are not what it expects: each ends in a tempo (its
// fallback included) or the error's text, never a hang.
TEST_F(AutoBpmTest, BadFilesEndInATempoOrTheError) {
  // The program's own services replace the fake, so these files go through the real decoding and
  // tempo detection.
  screen->setToolServices(ui::programToolServices());
  const QString dir = folders.path();
  const auto write = [&](const QString& name, const std::vector<std::uint8_t>& bytes) {
    QFile file(dir + "/" + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return file.fileName();
  };
  // Four seconds of clicks at 100 BPM as 16-bit PCM bytes.
  const std::vector<std::uint8_t> click = waveforms::pcm16(waveforms::clickTrack(100.0, 4.0));
  std::vector<std::uint8_t> deep;  // the same clicks as 24-bit samples
  // Each little-endian 16-bit sample becomes a 24-bit one with a zero low byte, the same value
  // scaled by 256.
  for (std::size_t i = 0; i < click.size(); i += 2) deep.insert(deep.end(), {0, click[i], click[i + 1]});
  // A valid 16-bit file that is deleted only after it has been loaded on track 1.
  const QString removed = write("removed.wav", WavBytes().riff().fmt(1, 1, 44100, 16).data(click).bytes);
  struct Case {
    QString path;
    Display expected;
  };
  // cut.wav puts a 20-byte LIST chunk before fmt and keeps only its first 54 bytes; float.wav
  // declares 32-bit float samples over 70000 identical bytes.
  const Case cases[] = {
      {removed, Display::tempo},  // removed after loading: the fallback
      {write("empty.wav", {}), Display::error},
      {write("deep.wav", WavBytes().riff().fmt(1, 1, 44100, 24).data(deep).bytes), Display::tempo},
      {write("float.wav",
             WavBytes().riff().fmt(3, 1, 44100, 32).data(std::vector<std::uint8_t>(70000, 0x3c)).bytes),
       Display::tempo},
      {write("cut.wav", WavBytes().riff().text("LIST").u32(20).zeros(20).fmt(1, 1, 44100, 16).take(54)),
       Display::error},
      {write("idea.mp3", std::vector<std::uint8_t>(4000, 0xFF)), Display::error},  // no frame in it
  };
  for (const Case& c : cases) {
    loadTrack1(c.path);
    // Removed after loadTrack1, so the track holds the file but the analysis cannot read it.
    if (c.path == removed) QFile::remove(removed);
    AutoBpmDialog* dialog = open();
    // The real decoder may need longer than the 5 seconds settles waits by default.
    ASSERT_TRUE(settles(dialog, 20000)) << c.path.toStdString();
    EXPECT_EQ(dialog->display(), c.expected) << c.path.toStdString();
    if (c.expected == Display::error) {
      EXPECT_TRUE(dialog->shownTexts().at(2).startsWith(AutoBpmDialog::kErrorPrefix));
    }
    // Closes this dialog before the next case opens its own.
    dialog->finish();
    QApplication::processEvents();
  }
}

}  // namespace
}  // namespace ostinel::testing

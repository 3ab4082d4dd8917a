/*
 * Drives the tuner dialog opened with the T key on a ScreenTest, whose fake tone player and fake
 * capture stand behind its two tabs. The tone tab steps six strings with wrap-around by key or
 * horizontal swipe, and plays and sets volume. One test puts the real engine behind it to check
 * that every way of closing ends the voice. The pitch tab opens a capture stream only while
 * selected, never more than one, and analyses full buffers handed in chunks. It stays off, with a
 * message, during a take or when the input fails.
 */
#include "ui/tuner_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <functional>

#include "audio/audio_service.h"
#include "audio/engine_tone_player.h"
#include "recorder/fake_capture.h"
#include "support/waveforms.h"
#include "tuner/fake_tone_player.h"
#include "ui/glow_label_p.h"
#include "ui/mouse.h"
#include "ui/pitch_detector_tab_p.h"
#include "ui/screen_fixture.h"
#include "ui/theme_p.h"
#include "ui/tone_generator_tab_p.h"

namespace ostinel::testing {
namespace {

using ui::PitchDetectorTab;
using ui::ToneGeneratorTab;
using ui::TunerDialog;

class TunerTest : public ScreenTest {
 protected:
  // Uses EXPECT rather than ASSERT, so it returns null to the caller when no tuner dialog opened.
  TunerDialog* openByKey() {
    press(Qt::Key_T);
    auto* dialog = qobject_cast<TunerDialog*>(screen->openDialog());
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  // Names the one sounding tone by the file part of its sound path, or gives a count such as "0
  // tones".
  QString sounding() const {
    return tones.sounding.size() == 1 ? tones.soundOf.at(tones.sounding.begin()->first).section('/', -1)
                                      : QString::number(tones.sounding.size()) + " tones";
  }
  // Runs the event loop briefly, then deletes objects scheduled with deleteLater.
  static void settle() {
    QTest::qWait(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST_F(TunerTest, ToneKeysStepThroughTheStringsWithWrapAndPlay) {
  TunerDialog* dialog = openByKey();
  ToneGeneratorTab* tone = dialog->toneTab();
  EXPECT_EQ(dialog->tabBar()->tabText(0), "Tone Generator");
  EXPECT_EQ(dialog->tabBar()->tabText(1), "Pitch Detector");
  EXPECT_EQ(dialog->tabBar()->currentIndex(), 0);
  ASSERT_EQ(QApplication::focusWidget(), tone) << "the tone generator takes the keyboard";

  // The six string frequencies in order; shown[step % 6] wraps, so the sixth step right returns to
  // index 0.
  const QStringList shown = {"82.41 Hz", "110.0 Hz", "146.83 Hz", "196.0 Hz", "246.94 Hz", "329.63 Hz"};
  press(Qt::Key_Space);
  EXPECT_TRUE(tone->isPlaying());
  EXPECT_EQ(sounding(), "tone_82.41.wav");
  for (int step = 1; step <= 6; ++step) {
    press(Qt::Key_Right);
    EXPECT_EQ(tone->frequencyLabel()->text(), shown[step % 6]);
  }
  EXPECT_EQ(tone->noteLabel()->text(), "E");
  EXPECT_EQ(sounding(), "tone_82.41.wav") << "six steps right come back to E";
  // Left from the first string wraps to the last, index 5, which plays 329.63 Hz.
  press(Qt::Key_Left);
  EXPECT_EQ(tone->noteLabel()->text(), "e");
  EXPECT_EQ(sounding(), "tone_329.63.wav");
  EXPECT_EQ(tones.overlaps, 0);

  // Volume is clamped at both ends: 95 plus Up gives 1.0, and 5 plus Down gives 0.
  tone->volumeSlider()->setValue(95);
  press(Qt::Key_Up);
  EXPECT_DOUBLE_EQ(tone->volume(), 1.0);
  EXPECT_DOUBLE_EQ(tones.sounding.begin()->second, 1.0);
  tone->volumeSlider()->setValue(5);
  press(Qt::Key_Down);
  EXPECT_DOUBLE_EQ(tone->volume(), 0.0);
  EXPECT_EQ(tone->volumeSlider()->value(), 0);

  press(Qt::Key_Space);
  EXPECT_FALSE(tone->isPlaying());
  EXPECT_EQ(sounding(), "0 tones");

  press(Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), tone) << "Tab moves the keyboard on";
  EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget())) << "and keeps it in the dialog";
  EXPECT_FALSE(tone->isPlaying());
  // Tab moves focus and leaves the string index where it was.
  EXPECT_EQ(tone->stringIndex(), 5);
  press(Qt::Key_Escape);
  EXPECT_EQ(screen->openDialog(), nullptr);
}

TEST_F(TunerTest, AHorizontalSwipeStepsThroughTheStrings) {
  ToneGeneratorTab* tone = openByKey()->toneTab();
  struct Case {
    QPointF from;
    std::vector<QPointF> path;
    int index;  // afterwards
  };
  // A leftward swipe raises the index and a rightward one lowers it, with wrap from 0 to 5. A
  // mostly vertical drag, or one that ends where it began, leaves the index alone.
  const Case cases[] = {
      {{300, 200}, {{250, 202}, {150, 205}}, 1},  // to the left: the next string
      {{100, 200}, {{180, 198}, {300, 190}}, 0},  // to the right: the previous one
      {{100, 200}, {{300, 200}}, 5},              // from the first string to the last
      {{200, 100}, {{210, 300}}, 5},              // mostly down: no swipe
      {{200, 200}, {{320, 200}, {200, 200}}, 5},  // back where it started: no velocity
  };
  for (const Case& c : cases) {
    mouseAt(tone, QEvent::MouseButtonPress, c.from);
    for (const QPointF& p : c.path) mouseAt(tone, QEvent::MouseMove, p);
    mouseAt(tone, QEvent::MouseButtonRelease, c.path.back());
    EXPECT_EQ(tone->stringIndex(), c.index) << c.from.x() << " -> " << c.path.back().x();
  }
  // With no tone playing, a swipe loads no sound.
  EXPECT_TRUE(tones.loaded.empty()) << "while silent a swipe only changes the display";
}

// With the engine itself behind the tones: however the dialog is closed, no voice is left.
TEST_F(TunerTest, ClosingTheDialogSilencesTheTone) {
  // An engine with no output device, so voices can be checked directly.
  audio::Engine engine({.useDevice = false});
  const std::unique_ptr<audio::AudioService> service = audio::AudioService::createForTests(engine);
  QCoro::waitFor(service->init());
  audio::EngineTonePlayer engineTones(*service);
  screen->setToolServices(
      {.tonePlayer = [&]() -> audio::TonePlayer& { return engineTones; },
       .newCapture = [this] { return std::make_unique<recorder::testing::FakeCapture>(capture); }});

  const std::vector<std::function<void(TunerDialog*)>> closings = {
      [this](TunerDialog*) { press(Qt::Key_Escape); }, [](TunerDialog* d) { buttonOf(d, "Close")->click(); },
      [](TunerDialog* d) {
        mouseAt(d, QEvent::MouseButtonPress, {5, 5});
      },  // outside the panel
  };
  // Each closing path gets a fresh dialog and a started, looping voice, and the voice handle must
  // be invalid after settle().
  for (std::size_t i = 0; i < closings.size(); ++i) {
    TunerDialog* dialog = openByKey();
    ToneGeneratorTab* tone = dialog->toneTab();
    tone->playButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tone->service().voice().has_value(); }, 5000));
    const audio::VoiceHandle voice = *tone->service().voice();
    EXPECT_TRUE(engine.isValidVoiceHandle(voice));
    EXPECT_TRUE(engine.voiceInfo(voice)->looping);
    closings[i](dialog);
    settle();
    EXPECT_EQ(screen->openDialog(), nullptr) << "closing " << i;
    EXPECT_FALSE(engine.isValidVoiceHandle(voice)) << "closing " << i;
  }
  // The screen, whose tool services refer to engineTones, is destroyed before the service is
  // disposed.
  screen.reset();
  QCoro::waitFor(service->dispose());
}

QByteArray sineBuffer(double frequency, double amplitude = 0.5) {
  // pcm16 gives two bytes per sample, so kAnalysisBytes/2 samples fill exactly one analysis
  // buffer.
  const auto bytes =
      waveforms::pcm16(waveforms::sine(frequency, PitchDetectorTab::kAnalysisBytes / 2, amplitude));
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Hands `buffer` to the page in three chunks, as the input delivers it.
void deliver(recorder::testing::FakeCapture::Shared& capture, const QByteArray& buffer) {
  ASSERT_NE(capture.stream, nullptr);
  // The last chunk takes the remainder; a 10-byte buffer splits 3, 3, 4.
  const qsizetype third = buffer.size() / 3;
  capture.stream->deliver(buffer.first(third));
  capture.stream->deliver(buffer.sliced(third, third));
  capture.stream->deliver(buffer.sliced(2 * third));
}

TEST_F(TunerTest, ThePitchTabListensWhileSelectedWithOneStreamAtMost) {
  // The capture delay, the repeated onTabChange and the quick tab switches overlap open requests;
  // the counts then show one stream at most.
  capture.delay = std::chrono::milliseconds(20);  // every capture call takes a while
  TunerDialog* dialog = openByKey();
  PitchDetectorTab* pitch = dialog->pitchTab();
  dialog->tabBar()->setCurrentIndex(1);
  pitch->onTabChange(1);  // the selection is reported again while the permission is asked
  dialog->tabBar()->setCurrentIndex(0);
  dialog->tabBar()->setCurrentIndex(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return capture.stream != nullptr; }, 2000));
  QTest::qWait(200);
  EXPECT_EQ(capture.streamsOpen, 1);
  EXPECT_EQ(capture.mostStreamsOpen, 1);
  EXPECT_TRUE(pitch->isListening());
  EXPECT_EQ(pitch->noteText(), "--");
  EXPECT_EQ(pitch->frequencyText(), "--- Hz");

  struct Case {
    QByteArray buffer;
    const char* note;
    double cents;
    QColor colour;
  };
  // Cents are taken against the nearest note. 430 Hz gives 1200*log2(430/440) ≈ -39.8, and 455 Hz
  // lies nearer A#4 at 466.16 Hz, giving ≈ -41.9. A silent buffer keeps the last reading.
  const Case cases[] = {
      {sineBuffer(440.0), "A4", 0.0, ui::theme::kGreenAccent},
      {sineBuffer(452.0), "A4", 46.6, ui::theme::kRedAccent},
      {QByteArray(PitchDetectorTab::kAnalysisBytes, '\0'), "A4", 46.6,
       ui::theme::kRedAccent},  // silence keeps it
      {sineBuffer(430.0), "A4", -39.8, ui::theme::kOrangeAccent},
      {sineBuffer(455.0), "A#4", -41.9, ui::theme::kOrangeAccent},  // past the notes' midpoint in cents
  };
  for (const Case& c : cases) {
    deliver(capture, c.buffer);
    EXPECT_EQ(pitch->noteText(), c.note);
    EXPECT_NEAR(pitch->deviation(), c.cents, 0.2) << c.note;
    EXPECT_EQ(pitch->stateColour(), c.colour) << c.note;
    EXPECT_EQ(pitch->glows(), c.colour == ui::theme::kGreenAccent);
    // The needle moves 3 pixels per cent from 200; 46.6 cents gives 340.
    EXPECT_EQ(pitch->needleLeft(), 200 + std::lround(3 * pitch->deviation()));
    EXPECT_EQ(pitch->frequencyText(), QString::number(pitch->frequency(), 'f', 1) + " Hz");
  }
  // Two bytes short of a full buffer, so the last note, A#4, stays shown.
  capture.stream->deliver(sineBuffer(440.0).first(PitchDetectorTab::kAnalysisBytes - 2));
  EXPECT_EQ(pitch->noteText(), "A#4") << "no analysis before the buffer is full";

  dialog->tabBar()->setCurrentIndex(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pitch->isListening(); }, 2000));
  EXPECT_EQ(capture.streamsOpen, 0);
  EXPECT_EQ(pitch->noteText(), "--");
  EXPECT_EQ(pitch->frequencyText(), "--- Hz");
  // Leaving the tab closes the stream and clears the needle as well as the texts.
  EXPECT_EQ(pitch->needleLeft(), std::nullopt);
  press(Qt::Key_Escape);
  settle();
}

TEST_F(TunerTest, ThePitchTabStaysOffDuringATakeAndSaysWhyTheInputFailed) {
  mixer.takes().toggleRecArm(0);
  run(mixer.takes().toggleRecord());
  ASSERT_TRUE(mixer.store().state().isRecording);
  TunerDialog* dialog = openByKey();
  PitchDetectorTab* pitch = dialog->pitchTab();
  dialog->tabBar()->setCurrentIndex(1);
  EXPECT_FALSE(pitch->isListening());
  EXPECT_EQ(pitch->message(), "The pitch detector is off while a take is recording.");
  EXPECT_EQ(capture.mostStreamsOpen, 0) << "the take keeps the input";
  run(mixer.takes().toggleRecord());
  EXPECT_TRUE(pitch->isListening()) << "listens once the take is over";
  EXPECT_EQ(pitch->message(), "");

  dialog->tabBar()->setCurrentIndex(0);
  capture.failStream = "the audio input could not be opened";
  dialog->tabBar()->setCurrentIndex(1);
  EXPECT_FALSE(pitch->isListening());
  // The capture's error text follows a fixed prefix.
  EXPECT_EQ(pitch->message(), "The audio input could not be opened: the audio input could not be opened");
  EXPECT_EQ(pitch->frequencyText(), "--- Hz");

  capture.failStream.clear();
  capture.permission = false;
  dialog->tabBar()->setCurrentIndex(0);
  dialog->tabBar()->setCurrentIndex(1);
  EXPECT_FALSE(pitch->isListening());
  // After a refused permission the page stays idle with an empty message.
  EXPECT_EQ(pitch->message(), "") << "a refused permission leaves the page idle, without a word";

  dialog->tabBar()->setCurrentIndex(0);  // the dialog stays usable
  press(Qt::Key_Space);
  EXPECT_TRUE(dialog->toneTab()->isPlaying());
  buttonOf(dialog, "Close")->click();
  settle();
  EXPECT_EQ(screen->openDialog(), nullptr);
  // Closing with Close after Space leaves no tone sounding.
  EXPECT_TRUE(tones.sounding.empty());
}

}  // namespace
}  // namespace ostinel::testing

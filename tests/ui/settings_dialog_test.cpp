/*
 * Tests the audio settings dialog against the fake playback and recorder: which output and input
 * entries it lists and selects, how choosing one switches playback or the stored input, and the
 * latency slider that applies only on release. It also covers devices that come and go, the audio
 * system and buffer rows, keyboard reach, the calibration run with its result and trace dialog,
 * and the drawing of the trace. The fixture opens the dialog through the screen and keeps its
 * overlay, which the tests close with finish. Its choose helper stands in for a user's pick by
 * setting the index and emitting activated. The calibration fixture adds a fake loopback recording
 * and answers the instruction dialog.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include "dsp/wav_format.h"
#include "ui/audio_system_rows_p.h"
#include "ui/calibrator_view_p.h"
#include "ui/mouse.h"
#include "ui/screen_fixture.h"
#include "ui/settings_dialog_p.h"
#include "ui/spinner_p.h"
#include "ui/toast_p.h"
#include "ui/value_slider_p.h"

namespace ostinel::testing {
namespace {

using namespace std::chrono_literals;
using ui::ModalOverlay;
using ui::SettingsDialog;

// Returns the texts of all entries in list order.
QStringList itemsOf(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

class SettingsTest : public ScreenTest {
 protected:
  SettingsDialog* open() {
    dialog = screen->showSettingsDialog();
    QApplication::processEvents();
    // The overlay holds the settings widget as a child; findChild gives nullptr if it has none.
    return dialog->findChild<SettingsDialog*>();
  }
  // Chooses the entry `text` of `list` as a click on it does.
  static void choose(QComboBox* list, const QString& text) {
    const int index = list->findText(text);
    // An ASSERT in a helper returns only from the helper, so the test goes on after a missing
    // entry.
    ASSERT_GE(index, 0) << text.toStdString();
    list->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated. Emitting it makes the dialog react as it does
    // to a user's pick.
    emit list->activated(index);
    QApplication::processEvents();
  }
  void expectMessage(const QString& text, std::chrono::milliseconds duration) {
    EXPECT_EQ(screen->toast()->text(), text);
    EXPECT_EQ(screen->toast()->duration(), duration);
  }

  ModalOverlay* dialog = nullptr;
};

TEST_F(SettingsTest, WithNoDevicesOnlySystemDefaultIsOffered) {
  SettingsDialog* settings = open();
  EXPECT_EQ(dialog->title(), "Audio Settings");
  EXPECT_FALSE(settings->isLoading());
  EXPECT_EQ(itemsOf(settings->outputList()), QStringList{"System Default"});
  EXPECT_EQ(itemsOf(settings->inputList()), QStringList{"System Default"});
  EXPECT_TRUE(settings->outputList()->isVisible());
  EXPECT_FALSE(settings->outputInfo()->isVisible()) << "the list is not empty";
  EXPECT_FALSE(settings->inputInfo()->isVisible());
  EXPECT_FALSE(settings->outputSpinner()->isVisible());
  // With no devices the input choice is reported as "default".
  EXPECT_EQ(settings->selectedInput(), "default");
}

TEST_F(SettingsTest, ListsShowTheOutputInUseAndAMissingInput) {
  // Only entries whose second field is true carry the default icon, as the icon checks on rows 1
  // and 2 show; System Default carries it too.
  playback.outputs = {{0, true, "Speakers", "sink0"}, {3, false, "USB Interface", "usb"}};
  playback.currentOutput = 3;
  recorder.devices = {{"mic", "Built-in Mic"}};
  // The chosen input is not among the recorder's devices. It is listed with "(missing)" and stays
  // selected rather than being replaced.
  mixer.takes().setInputDevice(AudioInputDevice{"usb-in", "USB Interface In"});
  SettingsDialog* settings = open();
  EXPECT_EQ(itemsOf(settings->outputList()), (QStringList{"System Default", "Speakers", "USB Interface"}));
  EXPECT_EQ(settings->outputList()->currentText(), "USB Interface")
      << "the output in use, not System Default";
  EXPECT_FALSE(settings->outputList()->itemIcon(0).isNull()) << "System Default carries the default star";
  EXPECT_FALSE(settings->outputList()->itemIcon(1).isNull());
  EXPECT_TRUE(settings->outputList()->itemIcon(2).isNull());
  EXPECT_EQ(itemsOf(settings->inputList()),
            (QStringList{"System Default", "Built-in Mic", "USB Interface In (missing)"}));
  EXPECT_EQ(settings->inputList()->currentText(), "USB Interface In (missing)");
  EXPECT_EQ(mixer.store().state().selectedInputDevice->id, "usb-in") << "nothing switched silently";
}

TEST_F(SettingsTest, ChoosingAnOutputSwitchesPlaybackAndSaysSo) {
  playback.outputs = {{0, true, "Speakers", "sink0"}, {1, false, "USB Interface", "usb"}};
  SettingsDialog* settings = open();
  choose(settings->outputList(), "USB Interface");
  EXPECT_EQ(playback.outputChanges, std::vector<int>{1});
  EXPECT_EQ(settings->selectedOutput(), 1);
  expectMessage("Output device changed to: USB Interface", 2000ms);

  // System Default really returns playback to the system's default output.
  choose(settings->outputList(), "System Default");
  // System Default is passed to playback as -1.
  EXPECT_EQ(playback.outputChanges, (std::vector<int>{1, -1}));
  EXPECT_EQ(playback.currentOutput, -1);
  expectMessage("Output device changed to: System Default", 2000ms);

  // A device the engine cannot open changes nothing and says nothing.
  screen->toast()->showMessage("before", 4000ms);
  playback.acceptOutputChange = false;
  choose(settings->outputList(), "Speakers");
  EXPECT_EQ(settings->selectedOutput(), -1);
  EXPECT_EQ(settings->outputList()->currentText(), "System Default");
  EXPECT_EQ(screen->toast()->text(), "before");
  dialog->finish();
}

TEST_F(SettingsTest, ChoosingAnInputSetsItInTheState) {
  recorder.devices = {{"usb-in", "USB Interface In"}};
  SettingsDialog* settings = open();
  choose(settings->inputList(), "USB Interface In");
  EXPECT_EQ(mixer.store().state().selectedInputDevice, (AudioInputDevice{"usb-in", "USB Interface In"}));
  expectMessage("Input device changed to: USB Interface In", 2000ms);
  choose(settings->inputList(), "System Default");
  EXPECT_EQ(mixer.store().state().selectedInputDevice, std::nullopt);
  expectMessage("Input device changed to: System Default", 2000ms);
}

TEST_F(SettingsTest, TheSliderAppliesOnlyOnRelease) {
  SettingsDialog* settings = open();
  std::vector<int> installed;
  QObject::connect(&mixer.store(), &MixerStore::stateChanged,
                   [&] { installed.push_back(mixer.store().state().globalLatencyCorrection); });
  ui::ValueSlider* slider = settings->latencySlider();
  const double y = slider->height() / 2.0;
  mouseAt(slider, QEvent::MouseButtonPress, {1, y});
  ASSERT_EQ(settings->shownOffset(), 0);
  // Moves in half-pixel steps and stops at the first one that shows 35 or more; the ASSERT that
  // follows requires exactly 35.
  for (double x = 1; x < slider->width() && settings->shownOffset() < 35; x += 0.5) {
    mouseAt(slider, QEvent::MouseMove, {x, y});
  }
  ASSERT_EQ(settings->shownOffset(), 35);
  EXPECT_EQ(settings->offsetLabel()->text(), "35 ms");
  EXPECT_EQ(mixer.store().state().globalLatencyCorrection, 0) << "dragging changes only the dialog";
  EXPECT_TRUE(installed.empty());
  // One release installs the value once: one state change, also stored in the preferences.
  mouseAt(slider, QEvent::MouseButtonRelease, {slider->width() / 2.0, y});
  EXPECT_EQ(mixer.store().state().globalLatencyCorrection, 35);
  EXPECT_EQ(installed, std::vector<int>{35});
  EXPECT_EQ(Preferences().intValue(Takes::kLatencyCorrectionKey), 35);
}

TEST_F(SettingsTest, AnOffsetBeyondTheSliderIsShownInFull) {
  // 650 ms lies beyond the slider's range. The label shows it in full while the slider sits at its
  // maximum.
  run(mixer.takes().setGlobalLatencyCorrection(650));
  SettingsDialog* settings = open();
  EXPECT_EQ(settings->offsetLabel()->text(), "650 ms");
  EXPECT_EQ(settings->latencySlider()->value(), settings->latencySlider()->maximum());
}

TEST_F(SettingsTest, DevicesThatComeAndGoRefreshTheListsAndAreNamed) {
  recorder.devices = {{"usb-in", "USB In"}};
  mixer.takes().setInputDevice(AudioInputDevice{"usb-in", "USB In"});
  SettingsDialog* settings = open();
  playback.outputs = {{0, true, "Speakers", "sink0"}};
  emit playback.outputDevicesChanged();
  QApplication::processEvents();
  EXPECT_EQ(itemsOf(settings->outputList()), (QStringList{"System Default", "Speakers"}));

  emit playback.outputDeviceLost("USB Out");
  expectMessage("Disconnected: USB Out. Playing on System Default", 2000ms);
  recorder.devices.clear();
  emit recorder.inputDevicesChanged();
  QApplication::processEvents();
  // A second disconnect joins the first message on a new line in the same toast.
  expectMessage(
      "Disconnected: USB Out. Playing on System Default\nDisconnected: USB In. Recording from System Default",
      2000ms);
  EXPECT_EQ(itemsOf(settings->inputList()), (QStringList{"System Default", "USB In (missing)"}));
  // With the input still gone, the second notice must not log the loss again; exactly one console
  // line may carry it.
  emit recorder.inputDevicesChanged();  // still gone: not reported twice
  const auto lines = console.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("Input device lost: USB In") != std::string::npos;
                          }),
            1);
  dialog->finish();
}

TEST_F(SettingsTest, TheAudioSystemAndBufferShowWhatIsInUseAndApplyAtOnce) {
  playback.backendPlaying = audio::AudioIo::Kind::jack;
  SettingsDialog* settings = open();
  ui::AudioSystemRows* rows = settings->systemRows();
  EXPECT_EQ(itemsOf(rows->systemList()), (QStringList{"Automatic", "JACK", "PulseAudio"}));
  EXPECT_EQ(rows->systemList()->currentText(), "Automatic");
  // The choice reads Automatic while the label names the system actually playing.
  EXPECT_EQ(rows->inUseLabel()->text(), "in use: JACK");
  // Each latency is frames / 44100 in milliseconds, for example 256 / 44100 gives 5.8 ms.
  EXPECT_EQ(itemsOf(rows->bufferList()),
            (QStringList{"64 frames (1.5 ms)", "128 frames (2.9 ms)", "256 frames (5.8 ms)", "512 frames (11.6 ms)",
                         "1024 frames (23.2 ms)", "2048 frames (46.4 ms)"}));
  EXPECT_EQ(rows->bufferList()->currentText(), "1024 frames (23.2 ms)");

  choose(rows->bufferList(), "256 frames (5.8 ms)");
  EXPECT_EQ(playback.bufferChanges, std::vector<std::size_t>{256});
  expectMessage("Buffer changed to: 256 frames (5.8 ms)", 2000ms);

  // Another system lists other outputs: the list follows.
  playback.outputs = {{0, true, "Speakers", "sink0"}};
  choose(rows->systemList(), "PulseAudio");
  // The PulseAudio entry reaches playback as the pulse kind.
  EXPECT_EQ(playback.backendChanges.back(), audio::AudioIo::Kind::pulse);
  EXPECT_EQ(rows->inUseLabel()->text(), "in use: PulseAudio");
  expectMessage("Audio system changed to: PulseAudio", 2000ms);
  EXPECT_EQ(itemsOf(settings->outputList()), (QStringList{"System Default", "Speakers"}));

  // A system that does not open leaves the one in use playing, and the list showing it.
  playback.acceptAudioChange = false;
  choose(rows->systemList(), "JACK");
  // A refused switch puts the list back on the system still in use and warns.
  EXPECT_EQ(rows->systemList()->currentText(), "PulseAudio");
  expectMessage("Could not switch to JACK: still playing through PulseAudio", 2000ms);
  EXPECT_EQ(screen->toast()->style(), ui::ToastStyle::warning);
  dialog->finish();
}

TEST_F(SettingsTest, TheAudioSystemAndBufferAreReachedAndChosenWithTheKeyboard) {
  SettingsDialog* settings = open();
  ui::AudioSystemRows* rows = settings->systemRows();
  // Tab moves from the system list to the buffer list.
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), rows->systemList());
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), rows->bufferList());
  // Down on the buffer list moves from 1024 to the next entry, 2048, and applies it at once.
  press(Qt::Key_Down);
  EXPECT_EQ(playback.bufferChanges, std::vector<std::size_t>{2048});
  expectMessage("Buffer changed to: 2048 frames (46.4 ms)", 2000ms);
  dialog->finish();
}

// ---- Calibration ----

class CalibrationDialogTest : public SettingsTest {
 protected:
  // A 100 ms sound is registered at the click path for the calibrator to play.
  CalibrationDialogTest() { playback.addSound(playback.clickPath, 100ms); }

  // The loopback "recording": one second with a click at `clickMs`, or silence.
  void recordClickAt(std::optional<int> clickMs) {
    // On stop, the recorder writes one second of mono 16-bit audio at 44100 Hz. A click at clickMs
    // sets the high byte of sample round(clickMs x 44.1); for 400 ms that is sample 17640.
    recorder.onStop = [clickMs](const QString& path) {
      constexpr int kFrames = 44100;
      const auto header = dsp::canonicalWavHeader(kFrames * 2, 44100, 1);
      QByteArray samples(kFrames * 2, '\0');
      if (clickMs) samples[static_cast<int>(*clickMs * 44.1 + 0.5) * 2 + 1] = '\x40';
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      // The header is 44 bytes, followed by the samples.
      file.write(QByteArray(reinterpret_cast<const char*>(header.data()), 44) + samples);
    };
  }
  // CALIBRATE, then the instruction dialog's `answer`.
  void calibrate(SettingsDialog* settings, const char* answer) {
    settings->calibrateButton()->click();
    ModalOverlay* ask = screen->openDialog();
    // The instruction dialog opens over the settings overlay, so it is another overlay than
    // `dialog`.
    ASSERT_NE(ask, dialog);
    EXPECT_EQ(ask->title(), "Calibration");
    EXPECT_TRUE(
        textsOf(ask).contains("1. Unplug headphones.\n2. Set volume to MAX.\n3. Ensure silence in the "
                              "room.\n\nThe app will play a click and listen for it."));
    buttonOf(ask, QString::fromUtf8(answer))->click();
    QApplication::processEvents();
  }
};

TEST_F(CalibrationDialogTest, CancelRunsNothing) {
  SettingsDialog* settings = open();
  calibrate(settings, "Cancel");
  EXPECT_TRUE(recorder.starts.empty());
  EXPECT_FALSE(settings->isCalibrating());
  EXPECT_EQ(screen->openDialog(), dialog);
}

// The rows start from 99 ms. A click at 400 ms sets 0 ms, and one a millisecond earlier is
// reported as a failure that keeps 99. Silence fails too and adds the no-signal line to the trace.
TEST_F(CalibrationDialogTest, AResultIsAppliedOrReportedAndItsTraceShown) {
  const struct {
    std::optional<int> clickMs;
    const char* message;
    int latency;  // in the state afterwards (it starts at 99)
    bool noSignal;
  } cases[] = {
      {400, "Latency set to 0 ms", 0, false},
      {399, "Calibration failed. Signal too weak?", 99, false},
      {std::nullopt, "Calibration failed. Signal too weak?", 99, true},
  };
  for (const auto& c : cases) {
    run(mixer.takes().setGlobalLatencyCorrection(99));
    SettingsDialog* settings = open();
    recordClickAt(c.clickMs);
    calibrate(settings, "Start");
    EXPECT_TRUE(settings->isCalibrating());
    EXPECT_TRUE(settings->calibrateSpinner()->isVisible());
    EXPECT_FALSE(settings->calibrateButton()->isVisible());
    // The two advances add up to one second, the length of the recording the fake writes.
    scheduler.advance(400ms);
    scheduler.advance(600ms);
    EXPECT_FALSE(settings->isCalibrating());
    EXPECT_TRUE(settings->calibrateButton()->isVisible());
    expectMessage(QString::fromUtf8(c.message), 4000ms);
    EXPECT_EQ(mixer.store().state().globalLatencyCorrection, c.latency);
    EXPECT_EQ(settings->offsetLabel()->text(), QString::number(c.latency) + " ms");
    ModalOverlay* trace = screen->openDialog();
    ASSERT_NE(trace, dialog);
    EXPECT_NE(trace->findChild<ui::CalibratorView*>(), nullptr);
    EXPECT_EQ(textsOf(trace).contains(QString::fromUtf8("\u26A0\uFE0F No signal detected")), c.noSignal);
    buttonOf(trace, "Close")->click();
    dialog->finish();
    QApplication::processEvents();
  }
  // Each row first sets 99 through the controller, and the last row fails, so the stored
  // preference ends at 99.
  EXPECT_EQ(Preferences().intValue(Takes::kLatencyCorrectionKey), 99);
}

TEST_F(CalibrationDialogTest, AResultAfterClosingIsDropped) {
  run(mixer.takes().setGlobalLatencyCorrection(99));
  SettingsDialog* settings = open();
  recordClickAt(437);
  calibrate(settings, "Start");
  // Closing the settings dialog before the second has passed drops the result: the latency stays
  // 99 and no trace opens.
  dialog->finish();
  QApplication::processEvents();
  scheduler.advance(400ms);
  scheduler.advance(600ms);
  QApplication::processEvents();
  EXPECT_EQ(mixer.store().state().globalLatencyCorrection, 99);
  EXPECT_EQ(screen->openDialog(), nullptr) << "no trace either";
}

// ---- The trace ----

QImage paintTrace(const std::vector<double>& levels, int peak) {
  // The trace is painted on a 400 x 150 black image, so the centre line is at y = 75.
  QImage image(400, 150, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  ui::WaveformPainter(levels, peak).paint(p, QSizeF(400, 150));
  return image;
}

bool isRed(QRgb c) {
  return qRed(c) > 200 && qGreen(c) < 100 && qBlue(c) < 100;
}
// A pixel counts as lit when its blue channel exceeds 60.
bool isLit(QRgb c) {
  return qBlue(c) > 60;
}

TEST(WaveformPainter, DrawsTheTraceAndMarksThePeak) {
  // All zeros: a flat line on the centre (the scale never drops below 0.01).
  const QImage flat = paintTrace(std::vector<double>(100, 0.0), -1);
  // Either row 74 or 75 may hold the centre line, depending on how it is rasterised.
  EXPECT_TRUE(isLit(flat.pixel(200, 74)) || isLit(flat.pixel(200, 75)));
  EXPECT_FALSE(isLit(flat.pixel(200, 60)));
  EXPECT_FALSE(isLit(flat.pixel(200, 90)));

  // The peak at the last of n entries is marked at x = (n - 1) / n x W.
  std::vector<double> levels(10, 0.0);
  // The peak is at index 9 of 10, so its mark is at x = 9 / 10 x 400 = 360; it is checked at both
  // y = 40 and y = 140.
  levels[9] = 0.5;
  const QImage marked = paintTrace(levels, 9);
  EXPECT_TRUE(isRed(marked.pixel(360, 40)));
  EXPECT_TRUE(isRed(marked.pixel(359, 140)));
  EXPECT_FALSE(isRed(marked.pixel(355, 40)));

  // One column per entry here: the loudest level reaches 90 % of the upper half (y = 7.5).
  std::vector<double> loud(400, 0.0);
  // The loudest level is 0.5. At 90 % of the upper half, y = 75 - 0.9 x 75 = 7.5, so row 7 is lit
  // and rows 4 and 12 are not, although the level is negative.
  std::fill(loud.begin() + 300, loud.end(), -0.5);  // the trace takes the level's size
  const QImage high = paintTrace(loud, -1);
  EXPECT_TRUE(isLit(high.pixel(350, 7)));
  EXPECT_FALSE(isLit(high.pixel(350, 4)));
  EXPECT_FALSE(isLit(high.pixel(350, 12)));
  // Columns holding zeros stay on the centre line.
  EXPECT_TRUE(isLit(high.pixel(250, 74)) || isLit(high.pixel(250, 75)));

  // A peak index of 0 or none marks nothing; no levels draw nothing.
  const std::pair<QImage, const char*> unmarked[] = {{paintTrace(levels, 0), "peak 0"},
                                                     {paintTrace({}, 3), "no levels"}};
  for (const auto& [image, what] : unmarked) {
    bool anyRed = false;
    // Scans row 40 across the full width for any red pixel.
    for (int x = 0; x < 400; ++x) anyRed = anyRed || isRed(image.pixel(x, 40));
    EXPECT_FALSE(anyRed) << what;
  }
  // With no levels, the peak index changes nothing in the image.
  EXPECT_EQ(paintTrace({}, 3), QImage(paintTrace({}, -1)));
}

}  // namespace
}  // namespace ostinel::testing

#pragma once

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "mixer/mixer_fixture.h"
#include "recorder/fake_capture.h"
#include "tuner/fake_tone_player.h"
#include "support/fake_free_space.h"
#include "ui/mixer_screen.h"
#include "ui/modal_overlay_p.h"

namespace ostinel::testing {

// The main screen over a controller of fakes, shown offscreen at 1920 x 1080, with the
// welcome dialog already seen (tests that want it clear the flag first) and a disk whose
// free space the test sets. The tool dialogs get fakes too: no test reaches the engine, the
// audio input or the tempo detector through them.
class ScreenTest : public MixerTest {
 protected:
  // `welcomeSeen`: the stored flag, none for a first start.
  explicit ScreenTest(std::optional<bool> welcomeSeen = true) {
    if (welcomeSeen) Preferences().setBool(MixerScreen::kWelcomeSeenKey, *welcomeSeen);
    screen = std::make_unique<MixerScreen>(mixer, scheduler, freeSpace);
    screen->setToolServices(
        {.analyzeTempo = [](const QString&) { return 120.0; },
         .tonePlayer = [this]() -> audio::TonePlayer& { return tones; },
         .newCapture = [this] { return std::make_unique<recorder::testing::FakeCapture>(capture); }});
    screen->setUrlOpener([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    screen->resize(1920, 1080);
    screen->show();
    QApplication::processEvents();
  }

  // The text of every label and button inside the open dialog, in order.
  static QStringList textsOf(const ui::ModalOverlay* dialog);
  static QPushButton* buttonOf(const ui::ModalOverlay* dialog, const QString& text);

  // Presses and releases a key on the screen as the platform delivers it.
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, quint32 scanCode = 0,
             const QString& text = {});

  FakeFreeSpace freeSpace;
  // Declared before the screen, so they outlive any dialog still open on it.
  FakeTonePlayer tones;
  recorder::testing::FakeCapture::Shared capture;
  std::unique_ptr<MixerScreen> screen;
  std::vector<QUrl> opened;
};

}  // namespace ostinel::testing

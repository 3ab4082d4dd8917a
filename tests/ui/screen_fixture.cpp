/*
 * Helpers shared by the screen tests: they gather the label and button texts inside a dialog's
 * panel, find a dialog button by its text, and send a key press and release to whichever widget
 * has focus.
 */
#include "ui/screen_fixture.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace ostinel::testing {

QStringList ScreenTest::textsOf(const ui::ModalOverlay* dialog) {
  QStringList texts;
  for (QWidget* w : dialog->panel()->findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
    if (auto* button = qobject_cast<QPushButton*>(w)) texts << button->text();
  }
  return texts;
}

QPushButton* ScreenTest::buttonOf(const ui::ModalOverlay* dialog, const QString& text) {
  for (auto* b : dialog->panel()->findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  // Gives nullptr when no button in the panel carries that text.
  return nullptr;
}

void ScreenTest::press(int key, Qt::KeyboardModifiers mods, quint32 scanCode, const QString& text) {
  // With no widget focused the key goes to the screen. Processing events afterwards lets queued
  // reactions run before the test checks.
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : screen.get();
  QKeyEvent down(QEvent::KeyPress, key, mods, scanCode, 0, 0, text);
  QApplication::sendEvent(target, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods, scanCode, 0, 0, text);
  QApplication::sendEvent(target, &up);
  QApplication::processEvents();
}

}  // namespace ostinel::testing

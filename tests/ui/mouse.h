#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace ostinel::testing {

// Mouse events as the platform delivers them, with the held buttons set on moves.
inline void mouseAt(QWidget* w, QEvent::Type type, QPointF pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, mods);
  QApplication::sendEvent(w, &e);
}

inline void drag(QWidget* w, QPointF from, std::initializer_list<QPointF> path,
                 Qt::KeyboardModifiers mods = Qt::NoModifier) {
  mouseAt(w, QEvent::MouseButtonPress, from, mods);
  QPointF last = from;
  for (const QPointF& p : path) {
    mouseAt(w, QEvent::MouseMove, p, mods);
    last = p;
  }
  mouseAt(w, QEvent::MouseButtonRelease, last, mods);
}

// A double-click as the platform delivers it: press, release, then the second press comes
// as a double-click, and its release.
inline void doubleClick(QWidget* w, QPointF pos) {
  mouseAt(w, QEvent::MouseButtonPress, pos);
  mouseAt(w, QEvent::MouseButtonRelease, pos);
  mouseAt(w, QEvent::MouseButtonDblClick, pos);
  mouseAt(w, QEvent::MouseButtonRelease, pos);
}

// The pointer coming onto and leaving a widget.
inline void hover(QWidget* w, QPointF pos) {
  QEnterEvent e(pos, pos, w->mapToGlobal(pos));
  QApplication::sendEvent(w, &e);
}
inline void unhover(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

}  // namespace ostinel::testing

#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace ostinel::testing {

// Mouse events as the platform delivers them, with the held buttons set on moves.
inline void mouseAt(QWidget* w, QEvent::Type type, QPointF pos) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

inline void drag(QWidget* w, QPointF from, std::initializer_list<QPointF> path) {
  mouseAt(w, QEvent::MouseButtonPress, from);
  QPointF last = from;
  for (const QPointF& p : path) {
    mouseAt(w, QEvent::MouseMove, p);
    last = p;
  }
  mouseAt(w, QEvent::MouseButtonRelease, last);
}

}  // namespace ostinel::testing

#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

namespace ostinel::ui {

// A control's value in words, in a small tooltip-like label that stands above a point of the
// control while the pointer is over it or drags it, and follows the value as it changes. It
// floats over the control's window, so the strip's edges never clip it, and lets every mouse
// event through to what lies below. Made on first use.
class ValueReadout {
 public:
  explicit ValueReadout(QWidget* control) : control_(control) {}
  ~ValueReadout();
  ValueReadout(const ValueReadout&) = delete;
  ValueReadout& operator=(const ValueReadout&) = delete;

  // Shows `text` centred above `anchor` (in the control's coordinates), inside the window.
  void show(const QString& text, QPointF anchor);
  void hide();
  bool isShown() const;
  QString text() const;

 private:
  QWidget* control_;
  QPointer<QLabel> label_;
};

}  // namespace ostinel::ui

#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include "ui/value_readout_p.h"

namespace ostinel::ui {

// A vertical fader over 0.0 (bottom) to 1.0 (top): a slot, the active part below the cap in
// the accent colour, and a desk-style cap. A press jumps to the pointer, a drag follows it,
// a double-click goes back to the top (a gain of 1.0, 0 dB); every change is reported at
// once, and the release of a drag, or the double-click, ends the gesture. A click without a
// drag ends it only once no double-click can follow: the jump of a double-click's first press
// and its reset are then one gesture, so one undo step brings back the value before both. The value shown is
// the one given from the mixer state. Over it or while it is dragged, a readout above the cap gives the value
// as a gain in dB.
class Fader : public QWidget {
  Q_OBJECT

 public:
  explicit Fader(QColor accent, QWidget* parent = nullptr);

  void setValue(double value);
  double value() const { return value_; }
  // The value under a point of the widget (the cap's centre travels between the ends).
  double valueAt(double y) const;
  double capCentreY(double value) const;
  const ValueReadout& readout() const { return readout_; }

  QSize sizeHint() const override { return {34, 200}; }

 signals:
  void changed(double value);
  void released();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void dragTo(double y);
  void moveTo(double value);
  void showReadout();
  // The gesture of a click, held open for a double-click, ends now.
  void endHeldClick();

  ValueReadout readout_{this};
  bool hovered_ = false;
  QColor accent_;
  double value_ = 0.0;
  bool dragging_ = false;
  bool moved_ = false;  // the press became a drag
  QTimer clickEnd_;     // running while a click's gesture waits for a double-click
  double grabOffset_ = 0.0;
};

}  // namespace ostinel::ui

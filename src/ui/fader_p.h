#pragma once

#include <QColor>
#include <QWidget>

namespace ostinel::ui {

// A vertical fader over 0.0 (bottom) to 1.0 (top): a slot, the active part below the cap in
// the accent colour, and a desk-style cap. A press jumps to the pointer, a drag follows it;
// every change is reported at once, and the release ends the drag. The value shown is the one
// given from the mixer state.
class Fader : public QWidget {
  Q_OBJECT

 public:
  explicit Fader(QColor accent, QWidget* parent = nullptr);

  void setValue(double value);
  double value() const { return value_; }
  // The value under a point of the widget (the cap's centre travels between the ends).
  double valueAt(double y) const;
  double capCentreY(double value) const;

  QSize sizeHint() const override { return {34, 200}; }

 signals:
  void changed(double value);
  void released();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void dragTo(double y);

  QColor accent_;
  double value_ = 0.0;
  bool dragging_ = false;
  double grabOffset_ = 0.0;
};

}  // namespace ostinel::ui

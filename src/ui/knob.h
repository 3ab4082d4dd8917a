#pragma once

#include <QWidget>
#include <numbers>
#include <optional>

#include "ui/value_readout_p.h"

namespace ostinel::ui {

// A pan knob. Dragging up turns it right (0.01 rad per pixel), horizontal movement is
// ignored, and each turn reports angle / (3π/4); a double-click turns it back to the centre.
// The knob keeps its own angle so a drag is smooth, and follows the value it is given
// whenever that value changes. Over it or while it is dragged, a readout above it gives the
// position in L/C/R percent.
class Knob : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMaxAngle = 3.0 * std::numbers::pi / 4.0;
  static constexpr double kRadiansPerPixel = 0.01;

  explicit Knob(int size = 40, QWidget* parent = nullptr);

  // The value -1 .. 1 from the mixer state; turns the knob only when it differs from the
  // value given before.
  void setValue(double value);
  double angle() const { return angle_; }
  const ValueReadout& readout() const { return readout_; }

  QSize sizeHint() const override { return {size_, size_}; }

 signals:
  void changed(double value);
  void released();  // a drag ended

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void turnTo(double angle);
  void showReadout();

  ValueReadout readout_{this};
  bool hovered_ = false;
  int size_;
  double angle_ = 0.0;
  std::optional<double> givenValue_;
  std::optional<double> lastY_;
};

}  // namespace ostinel::ui

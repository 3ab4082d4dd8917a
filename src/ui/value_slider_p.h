#pragma once

#include <QSlider>
#include <functional>

namespace ostinel::ui {

// A horizontal amber slider over a real range. A press anywhere on it jumps the thumb there
// and drags from there; `moved` reports the user's changes only, never a value set from
// outside. A value outside the range is drawn at the nearer end.
class ValueSlider : public QSlider {
  Q_OBJECT

 public:
  // `steps` divisions between `minimum` and `maximum`.
  ValueSlider(double minimum, double maximum, int steps, QWidget* parent = nullptr);

  void setRealValue(double value);
  double realValue() const;
  // While the thumb is held, a small label above it shows this text of the value.
  void setDragLabel(std::function<QString(double)> label);

 signals:
  void moved(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double minimum_;
  double maximum_;
  std::function<QString(double)> dragLabel_;
};

}  // namespace ostinel::ui

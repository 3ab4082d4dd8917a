#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace ostinel::ui {

class ValueSlider;

// The box at the end of a slider row that shows the value. One that can be tapped is filled
// amber with a black label; one that cannot is dim with a white label.
class ValueBox : public QAbstractButton {
  Q_OBJECT

 public:
  ValueBox(bool tappable, QWidget* parent = nullptr);

  void setValueText(const QString& text);
  bool isTappable() const { return tappable_; }
  QSize sizeHint() const override { return {58, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool tappable_;
};

// One row of the metronome panel: an amber label, an amber slider over a real range and the
// value box. `changed` reports the user's moves; `boxTapped` a tap on a tappable box.
class MetronomeSlider : public QWidget {
  Q_OBJECT

 public:
  MetronomeSlider(const QString& label, double minimum, double maximum, bool tappableBox,
                  QWidget* parent = nullptr);

  // Shows `value` (drawn at the nearer end when outside the range) and its text.
  void setValue(double value, const QString& text);
  ValueSlider* slider() const { return slider_; }
  ValueBox* valueBox() const { return box_; }

 signals:
  void changed(double value);
  void boxTapped();

 private:
  ValueSlider* slider_;
  ValueBox* box_;
};

}  // namespace ostinel::ui

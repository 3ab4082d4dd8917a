#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "mixer/mixer_state.h"

namespace ostinel::ui {

class FrameTicker;

// The position slider. The thumb stands on `songFrame`, the song's frame heard now (the
// controller's: it follows pauses, seeks, loops and takes); the mixer state does not advance
// its position while playing, so while playing the slider reads that frame once per display
// frame, and repaints the stretch the thumb travelled. A press or drag moves only the thumb;
// the seek goes out once, on release.
class TimeSlider : public QWidget {
  Q_OBJECT

 public:
  explicit TimeSlider(std::function<std::int64_t()> songFrame, QWidget* parent = nullptr);
  ~TimeSlider() override;

  // The mixer state's playing flag, length and start position: the display-frame clock runs
  // while playing; at rest a new start position (a seek, a pause, a stop) repaints the thumb.
  void setInputs(bool playing, Micros length, Micros start);

  // The thumb's position 0.0 .. 1.0 as it is drawn now.
  double value() const;
  double valueAt(double x) const;
  bool clockRunning() const { return ticker_ != nullptr; }

  QSize sizeHint() const override { return {400, 36}; }

 signals:
  void seekRequested(double fraction);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF track() const;
  double thumbX(double value) const;
  void repaintThumbTravel();

  std::function<std::int64_t()> songFrame_;
  std::unique_ptr<FrameTicker> ticker_;  // on the animation driver, so it shares frames with the meters
  bool dragging_ = false;
  double dragValue_ = 0.0;
  double paintedThumbX_ = 0.0;

  bool initialised_ = false;
  bool playing_ = false;
  Micros length_{0};
  Micros start_{0};
};

}  // namespace ostinel::ui

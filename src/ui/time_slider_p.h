#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "base/scheduler.h"
#include "mixer/mixer_state.h"

namespace ostinel::ui {

class FrameTicker;

// The position slider. The mixer state does not advance its position while playing, so the
// slider runs its own clock: from the start position when playback begins, plus the wall
// time since. A press or drag moves only the thumb; the seek goes out once, on release.
class TimeSlider : public QWidget {
  Q_OBJECT

 public:
  explicit TimeSlider(Scheduler& clock, QWidget* parent = nullptr);
  ~TimeSlider() override;

  // The mixer state's playing flag, length and start position; the first call sets the
  // slider up, later ones apply the input-change rules.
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
  void startClock();
  void stopClock();
  QRectF track() const;
  double thumbX(double value) const;
  void repaintThumbTravel();

  Scheduler& clock_;
  std::unique_ptr<FrameTicker> ticker_;  // on the animation driver, so it shares frames with the meters
  std::optional<WallClock::time_point> anchor_;
  Micros base_{0};
  bool dragging_ = false;
  double dragValue_ = 0.0;
  double paintedThumbX_ = 0.0;

  bool initialised_ = false;
  bool playing_ = false;
  Micros length_{0};
  Micros start_{0};
};

}  // namespace ostinel::ui

#pragma once

#include <QObject>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>

namespace ostinel::audio {
class Metronome;
}

namespace ostinel::ui {

// The flash of the beat light: listens to the metronome's beats for as long as it exists
// (so the subscription lives only while the light can flash). Each beat runs the flash value
// from 0 up to 1 in 100 ms and, unless another beat restarts it meanwhile, back down to 0
// in 100 ms. Between beats nothing runs.
class MetronomeTicker : public QObject {
  Q_OBJECT

 public:
  static constexpr int kRunMs = 100;

  MetronomeTicker(const audio::Metronome& metronome, QWidget* view);

  double value() const { return value_; }
  bool isRunning() const { return animation_.state() == QAbstractAnimation::Running; }

 private:
  void onTick();
  void onFinished();

  QWidget* view_;
  QVariantAnimation animation_;
  bool rising_ = false;
  double value_ = 0.0;
};

// The beat light: an 80 x 80 area with a 60 x 60 disc on top and a caption on the disc.
// Idle (not in visual mode and no count-in): a faint static ring and a dark grey disc.
// Otherwise a ticker flashes an amber circle, scaled 1.5, with its glow, behind a white disc.
class BeatLight : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kScale = 1.5;

  explicit BeatLight(const audio::Metronome& metronome, QWidget* parent = nullptr);
  ~BeatLight() override;

  // `idle` removes or creates the ticker; `countIn` picks the caption.
  void setMode(bool idle, bool countIn);

  bool isIdle() const { return ticker_ == nullptr; }
  const MetronomeTicker* ticker() const { return ticker_.get(); }
  QString caption() const;
  QColor captionColour() const;
  QColor discColour() const;

  QSize sizeHint() const override { return {200, 150}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintFlash(QPainter& p, QPointF centre, double v) const;

  const audio::Metronome& metronome_;
  std::unique_ptr<MetronomeTicker> ticker_;
  bool countIn_ = false;
};

}  // namespace ostinel::ui

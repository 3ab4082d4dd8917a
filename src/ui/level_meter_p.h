#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace ostinel::ui {

// A vertical level meter: a narrow column with a bar rising from the bottom. Levels are
// linear; 1.2 fills the column. A new level glides there in 150 ms (ease-out) from wherever
// the bar stands, so the 100 ms meter updates read as motion instead of jumps. Only the
// meter repaints while it moves.
class LevelMeter : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kFullScale = 1.2;
  static constexpr int kAnimationMs = 150;

  explicit LevelMeter(bool glows, QWidget* parent = nullptr);

  void setLevel(double level);
  double level() const { return level_; }
  double displayed() const { return displayed_; }

  // What a displayed value d looks like: the bar's share of the column, its colour, and
  // whether it glows (master meter only, above 0.8).
  static double barFraction(double d);
  static QColor barColour(double d);
  bool glowsAt(double d) const { return glows_ && d > 0.8; }

  // The column inside the widget (the rest is room for the glow).
  QRectF column() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void moveTo(double d);
  qreal barTop(double d) const;
  QColor backdrop() const;

  bool glows_;
  double level_ = 0.0;
  double displayed_ = 0.0;
  QVariantAnimation* animation_;
};

// The meter beside a track's fader.
class TrackMeter : public LevelMeter {
  Q_OBJECT
 public:
  explicit TrackMeter(QWidget* parent = nullptr) : LevelMeter(false, parent) {}
};

// The master meter: glows in its bar's colour while it stands above 0.8.
class MasterMeter : public LevelMeter {
  Q_OBJECT
 public:
  explicit MasterMeter(QWidget* parent = nullptr) : LevelMeter(true, parent) {}
};

}  // namespace ostinel::ui

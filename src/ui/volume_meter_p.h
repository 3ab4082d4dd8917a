#pragma once

#include <QColor>
#include <QWidget>

namespace ostinel::ui {

// The input level of the running take: "LEVEL" and the level in dB with one decimal, above
// a thin bar filled from the left, -60 dB empty to 0 dB full, red above -6 dB.
class VolumeMeter : public QWidget {
  Q_OBJECT

 public:
  explicit VolumeMeter(QWidget* parent = nullptr);

  void setLevel(double db);
  double level() const { return level_; }

  static double fillFraction(double db);
  static QColor fillColour(double db);
  static QString levelText(double db);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double level_ = -160.0;
};

}  // namespace ostinel::ui

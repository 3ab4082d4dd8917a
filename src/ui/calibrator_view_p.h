#pragma once

#include <QSizeF>
#include <QWidget>
#include <vector>

class QPainter;

namespace ostinel::ui {

// The level trace of a calibration recording (one level per frame, 0..1) with the peak that
// was found in it. The trace rises from the centre line, the loudest level reaching 90 % of
// the upper half (levels below 0.01 are not magnified further, so silence stays flat); each
// pixel column shows the loudest frame it covers. A peak index above 0 is marked in red.
class WaveformPainter {
 public:
  WaveformPainter(const std::vector<double>& samples, int peakIndex)
      : samples_(samples), peakIndex_(peakIndex) {}

  void paint(QPainter& painter, const QSizeF& size) const;

 private:
  const std::vector<double>& samples_;
  int peakIndex_;
};

// What the calibration heard: a heading, the trace in a 400 by 150 black box, and a warning
// when no peak was found.
class CalibratorView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBoxWidth = 400;
  static constexpr int kBoxHeight = 150;

  CalibratorView(std::vector<double> samples, int peakIndex, QWidget* parent = nullptr);

  QWidget* box() const { return box_; }

 private:
  std::vector<double> samples_;
  int peakIndex_;
  QWidget* box_;
};

}  // namespace ostinel::ui

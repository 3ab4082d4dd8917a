#pragma once

#include <QWidget>

class QLabel;

namespace ostinel::ui {

class Fader;
class MasterMeter;

// The master column: a deep-orange framed strip with the "MASTER" header, the master fader
// beside the master meter, and the volume as a whole percentage (cut, not rounded).
class MasterChannelStrip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 110;

  explicit MasterChannelStrip(QWidget* parent = nullptr);

  void setVolume(double volume);
  void setLevel(double level);

  static QString percentText(double volume);
  QString footerText() const;
  Fader* fader() const { return fader_; }
  MasterMeter* meter() const { return meter_; }

 signals:
  void volumeChanged(double volume);
  void gestureEnded();  // the fader was let go

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Fader* fader_;
  MasterMeter* meter_;
  QLabel* footer_;
};

}  // namespace ostinel::ui

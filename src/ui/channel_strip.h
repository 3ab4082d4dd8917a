#pragma once

#include <QWidget>

#include "mixer/track.h"

namespace ostinel::ui {

class ControlBtn;
class Fader;
class Knob;
class NameBox;
class TrackMeter;

// One track's column on the desk: name plate, pan knob, volume fader with its meter, and
// the M, S, REC and DEL buttons. It shows what it is given and reports every use; the
// operation decides what happens, so no control is ever disabled. A double-click on the name
// edits it.
class ChannelStrip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 110;

  explicit ChannelStrip(QWidget* parent = nullptr);

  // Only what differs from the last call is repainted.
  void setTrack(const Track& track);
  void setMeterLevel(double level);
  void setLoadPercent(std::optional<int> percent);  // while its file is decoded

  NameBox* nameBox() const { return name_; }
  Knob* knob() const { return knob_; }
  Fader* fader() const { return fader_; }
  TrackMeter* meter() const { return meter_; }
  ControlBtn* muteButton() const { return mute_; }
  ControlBtn* soloButton() const { return solo_; }
  ControlBtn* armButton() const { return arm_; }
  ControlBtn* deleteButton() const { return delete_; }

 signals:
  void volumeChanged(double volume);
  void panChanged(double pan);
  void muteClicked();
  void soloClicked();
  void armClicked();
  void loadClicked();
  void deleteClicked();
  void gestureEnded();  // the fader or the knob was let go
  void renameRequested(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NameBox* name_;
  Knob* knob_;
  Fader* fader_;
  TrackMeter* meter_;
  ControlBtn* mute_;
  ControlBtn* solo_;
  ControlBtn* arm_;
  ControlBtn* delete_;
};

}  // namespace ostinel::ui

#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "mixer/mixer_state.h"

namespace ostinel::ui {

class TimeSlider;
class TransportButton;

// The bottom bar: the position slider (shown only while there is something to play), then
// play/pause, stop and record at the right end.
class TransportBar : public QWidget {
  Q_OBJECT

 public:
  // `songFrame`: the song's frame heard now, where the position slider's thumb stands.
  explicit TransportBar(std::function<std::int64_t()> songFrame, QWidget* parent = nullptr);

  void setState(const MixerState& state);

  TimeSlider* slider() const { return slider_; }
  TransportButton* playButton() const { return play_; }
  TransportButton* stopButton() const { return stop_; }
  TransportButton* recordButton() const { return record_; }

 signals:
  void playClicked();
  void stopClicked();
  void recordClicked();
  void seekRequested(double fraction);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TimeSlider* slider_;
  TransportButton* play_;
  TransportButton* stop_;
  TransportButton* record_;
};

}  // namespace ostinel::ui

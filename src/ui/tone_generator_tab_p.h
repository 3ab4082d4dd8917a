#pragma once

#include <QAbstractButton>
#include <QElapsedTimer>
#include <array>
#include <functional>
#include <vector>

#include "tuner/tuner_service.h"
#include "ui/dialog_kit_p.h"

class QLabel;
class QSlider;

namespace ostinel::ui {

class GlowLabel;

// The tuner's first page: a steady reference tone for each string of a guitar in standard
// tuning. Owns its tone service; the tone stops when the page is hidden or goes away.
// Keys (while it has the keyboard): Space plays or stops, Up/Down change the volume by a
// tenth, Right/Left step through the strings with wrap, Escape closes the dialog; Tab and
// every other key pass on. A horizontal swipe also steps through the strings.
class ToneGeneratorTab : public DialogPage {
  Q_OBJECT

 public:
  struct GuitarString {
    const char* name;
    double frequency;  // Hz
    int octave;        // scientific pitch notation; kept with the string, not shown
  };
  static constexpr std::array<GuitarString, 6> kStrings = {{{"E", 82.41, 2},
                                                            {"A", 110.0, 2},
                                                            {"D", 146.83, 3},
                                                            {"G", 196.0, 3},
                                                            {"H", 246.94, 3},
                                                            {"e", 329.63, 4}}};

  // `player` must outlive the page; `closeDialog` closes the dialog it sits in (Escape).
  ToneGeneratorTab(audio::TonePlayer& player, std::function<void()> closeDialog, QWidget* parent = nullptr);
  ~ToneGeneratorTab() override;

  int stringIndex() const { return index_; }
  bool isPlaying() const { return playing_; }
  double volume() const { return volume_; }
  tuner::TunerService& service() { return service_; }
  // The frequency as shown: shortest decimal form, ".0" for whole numbers, then " Hz".
  static QString frequencyText(double frequency);

  GlowLabel* noteLabel() const { return note_; }
  QLabel* frequencyLabel() const { return frequency_; }
  QAbstractButton* stringButton(int i) const { return strings_.at(static_cast<std::size_t>(i)); }
  QAbstractButton* playButton() const { return play_; }
  QSlider* volumeSlider() const { return slider_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* buildStringRow();
  QWidget* buildVolumeRow();
  QWidget* buildKeyHints();
  void changeNote(int index);
  void togglePlay();  // Space
  void toggleTone();  // the play button
  void adjustVolume(double delta);
  void setVolume(double volume);
  void silence();
  void refresh();

  tuner::TunerService service_;
  std::function<void()> closeDialog_;
  int index_ = 0;
  bool playing_ = false;
  double volume_ = 0.5;

  GlowLabel* note_ = nullptr;
  QLabel* frequency_ = nullptr;
  std::vector<QAbstractButton*> strings_;
  QAbstractButton* play_ = nullptr;
  QSlider* slider_ = nullptr;

  // The drag in progress: where the pointer was over the last moments, for its velocity.
  struct DragPoint {
    qint64 ms;
    qreal x;
  };
  std::vector<DragPoint> drag_;
  QPointF pressAt_;
  QElapsedTimer dragClock_;
};

}  // namespace ostinel::ui

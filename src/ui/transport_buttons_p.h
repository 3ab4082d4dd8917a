#pragma once

#include <QAbstractButton>

namespace ostinel::ui {

// The transport's play/pause, stop and record buttons, drawn as desk keys.
class TransportButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Kind { play, stop, record };

  explicit TransportButton(Kind kind, QWidget* parent = nullptr);

  // Play: a pause symbol while playing. Record: a filled red circle with a white dot while
  // recording, else a transparent circle with a red dot.
  void setActive(bool active);
  bool isActive() const { return active_; }
  Kind kind() const { return kind_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  Kind kind_;
  bool active_ = false;
};

}  // namespace ostinel::ui

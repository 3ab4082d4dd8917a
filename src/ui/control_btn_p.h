#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

namespace ostinel::ui {

// A strip button (M, S, REC, DEL). Lit: filled with its colour, glowing, black label.
// Unlit: its unlit fill (or a plain grey), no glow, dimmed label. Never disabled.
class ControlBtn : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kWidth = 46;
  static constexpr int kHeight = 32;
  static constexpr int kGlowReach = 4;  // room kept around the face for the glow

  ControlBtn(const QString& label, QColor litColour, std::optional<QColor> unlitFill, bool round,
             QWidget* parent = nullptr);

  void setLit(bool lit);
  bool isLit() const { return lit_; }
  void setUnlitFill(std::optional<QColor> fill);
  // The colour of the face as it is drawn now.
  QColor faceColour() const;
  QColor labelColour() const;

  QSize sizeHint() const override { return {kWidth, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor litColour_;
  std::optional<QColor> unlitFill_;
  bool round_;
  bool lit_ = false;
};

}  // namespace ostinel::ui

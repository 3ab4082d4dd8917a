#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

namespace ostinel::ui {

// Large centred text with an optional soft glow around its letters: the tuner's note names.
class GlowLabel : public QWidget {
  Q_OBJECT

 public:
  GlowLabel(int pixelSize, QWidget* parent = nullptr);

  void setText(const QString& text);
  void setColour(const QColor& colour);
  void setGlow(std::optional<QColor> glow);

  QString text() const { return text_; }
  QColor colour() const { return colour_; }
  std::optional<QColor> glow() const { return glow_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap render(qreal pixelRatio) const;

  QString text_;
  QColor colour_ = Qt::white;
  std::optional<QColor> glow_;
};

}  // namespace ostinel::ui

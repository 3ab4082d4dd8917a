#pragma once

#include <QWidget>
#include <optional>

namespace ostinel::ui {

// A strip's name plate. With audio: faint amber fill, a note and the name in amber. Without:
// a faint border and the name dimmed. Elided on one line; a click anywhere asks to load.
class NameBox : public QWidget {
  Q_OBJECT

 public:
  explicit NameBox(QWidget* parent = nullptr);

  void setTrack(const QString& name, bool hasAudio);
  // While the track's file is being decoded: how far, shown instead of the name with a thin
  // bar; none when it is not.
  void setLoadPercent(std::optional<int> percent);
  QString shownText() const;
  QString name() const { return name_; }
  bool hasAudio() const { return hasAudio_; }

  QSize sizeHint() const override { return {98, 28}; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString name_;
  bool hasAudio_ = false;
  std::optional<int> loadPercent_;
};

}  // namespace ostinel::ui

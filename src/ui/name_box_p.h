#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

class QLineEdit;
class QTimer;

namespace ostinel::ui {

// A strip's name plate. With audio: faint amber fill, a note and the name in amber. Without:
// a faint border and the name dimmed. Elided on one line; a click anywhere asks to load (once
// the time for a double-click has passed), a double-click edits the name in place: Enter
// gives the new name, Escape leaves it as it was.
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

  void startEditing();
  // The editor while the name is edited; none otherwise.
  QLineEdit* editor() const;

 signals:
  void clicked();
  void renamed(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void finishEditing(bool commit);

  QString name_;
  bool hasAudio_ = false;
  std::optional<int> loadPercent_;
  QTimer* clickTimer_;
  bool doubleClicked_ = false;  // the release that ends a double-click loads nothing
  QLineEdit* editor_ = nullptr;
  QPointer<QWidget> focusBefore_;
};

}  // namespace ostinel::ui

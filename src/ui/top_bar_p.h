#pragma once

#include <QWidget>

class QHBoxLayout;
class QSpacerItem;

namespace ostinel::ui {

class IconButton;
class ProjectButton;

// The top bar: the six project and tool buttons at the left, the logo and title, undo and
// redo and the five icon buttons at the right. It only reports clicks; the screen decides what they do.
// Where the full-size row does not fit (down to the window's minimum width) it tightens its
// gaps and buttons, and if even that is too wide the logo gives way: nothing overlaps and
// the title always shows whole.
class TopBar : public QWidget {
  Q_OBJECT

 public:
  explicit TopBar(QWidget* parent = nullptr);

  ProjectButton* button(const QString& label) const;
  IconButton* iconButton(const QString& tooltip) const;
  IconButton* undoButton() const { return undo_; }
  IconButton* redoButton() const { return redo_; }
  // What undo and redo would do; an empty label: nothing, and the button is disabled.
  void showHistory(const QString& undoLabel, const QString& redoLabel);

 signals:
  void loadClicked();
  void saveClicked();
  void saveAsClicked();  // SAVE with Shift held, or with the right button
  void exportClicked();
  void exportTracksClicked();  // one file per track
  void tunerClicked();
  void autoBpmClicked();
  void setBpmClicked();
  void settingsClicked();
  void helpClicked();
  void aboutClicked();
  void resetClicked();
  void quitClicked();
  void undoClicked();
  void redoClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum class Fit { full, compact, compactWithoutLogo };
  void apply(Fit fit);
  void fitTo(int width);

  QHBoxLayout* row_ = nullptr;
  QSpacerItem* groupGap_ = nullptr;  // between the file buttons and the tool buttons
  QWidget* logo_ = nullptr;
  IconButton* undo_ = nullptr;
  IconButton* redo_ = nullptr;
};

}  // namespace ostinel::ui

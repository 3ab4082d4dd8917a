#pragma once

#include <QWidget>

namespace ostinel::ui {

class IconButton;
class ProjectButton;

// The top bar: the six project and tool buttons at the left, the logo and title, the five
// icon buttons at the right. It only reports clicks; the screen decides what they do.
class TopBar : public QWidget {
  Q_OBJECT

 public:
  explicit TopBar(QWidget* parent = nullptr);

  ProjectButton* button(const QString& label) const;
  IconButton* iconButton(const QString& tooltip) const;

 signals:
  void loadClicked();
  void saveClicked();
  void exportClicked();
  void tunerClicked();
  void autoBpmClicked();
  void setBpmClicked();
  void settingsClicked();
  void helpClicked();
  void aboutClicked();
  void resetClicked();
  void quitClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostinel::ui

#pragma once

#include <QSplitter>

#include "base/preferences.h"

namespace ostinel::ui {

// The timeline above the mixer, in a splitter whose handle resizes it (dragged up to
// nothing, it collapses) and whose label collapses or opens it with a click. Its height and
// whether it is collapsed are kept in the preferences for the next start.
class TimelineSplitter : public QSplitter {
  Q_OBJECT

 public:
  static inline const QString kHeightKey = QStringLiteral("timelineHeight");
  static inline const QString kCollapsedKey = QStringLiteral("timelineCollapsed");
  static constexpr int kDefaultHeight = 200;
  static constexpr int kHandleHeight = 16;

  TimelineSplitter(QWidget* timeline, QWidget* mixer, QWidget* parent = nullptr);

  bool isCollapsed() const;
  void setCollapsed(bool collapsed);
  int timelineHeight() const { return height_; }

 protected:
  QSplitterHandle* createHandle() override;
  void showEvent(QShowEvent* event) override;

 private:
  void remember();

  Preferences preferences_;
  int height_ = kDefaultHeight;  // the open height, also while collapsed
  bool restored_ = false;
};

}  // namespace ostinel::ui

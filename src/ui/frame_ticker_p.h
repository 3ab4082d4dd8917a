#pragma once

#include <QAbstractAnimation>
#include <functional>

namespace ostinel::ui {

// The display's frame callback: Qt's animation driver calls it once per frame while it runs,
// so every view that moves shares the same frames.
class FrameTicker : public QAbstractAnimation {
 public:
  explicit FrameTicker(std::function<void()> onFrame) : onFrame_(std::move(onFrame)) {}
  int duration() const override { return -1; }

 protected:
  void updateCurrentTime(int) override { onFrame_(); }

 private:
  std::function<void()> onFrame_;
};

}  // namespace ostinel::ui

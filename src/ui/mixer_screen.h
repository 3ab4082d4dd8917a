#pragma once

#include <QWidget>

namespace ostinel {

class MixerNotifier;

// The main screen. After its first frame it starts the controller's init (the stored
// latency correction), without waiting for it.
class MixerScreen : public QWidget {
  Q_OBJECT

 public:
  explicit MixerScreen(MixerNotifier& mixer, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MixerNotifier& mixer_;
  bool firstFrameDrawn_ = false;
};

}  // namespace ostinel

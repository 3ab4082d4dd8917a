#include "ui/mixer_screen.h"

#include <QPainter>
#include <QTimer>

#include "base/async.h"
#include "mixer/mixer_notifier.h"

namespace ostinel {

MixerScreen::MixerScreen(MixerNotifier& mixer, QWidget* parent) : QWidget(parent), mixer_(mixer) {
  setAutoFillBackground(true);
}

void MixerScreen::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!firstFrameDrawn_) {
    firstFrameDrawn_ = true;
    QTimer::singleShot(0, this, [this] { async::detach(mixer_.init()); });
  }
}

}  // namespace ostinel

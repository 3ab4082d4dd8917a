/*
 * Lays out the bottom transport row and forwards the buttons' clicks and the slider's seek
 * requests as the bar's own signals. setState copies the mixer's playing, recording and position
 * values into the slider and the buttons. The slider starts hidden and appears once a state has a
 * nonzero maxDuration.
 */
#include "ui/transport_bar_p.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/theme_p.h"
#include "ui/time_slider_p.h"
#include "ui/transport_buttons_p.h"

namespace ostinel::ui {

TransportBar::TransportBar(std::function<std::int64_t()> songFrame, QWidget* parent)
    : QWidget(parent),
      slider_(new TimeSlider(std::move(songFrame), this)),
      play_(new TransportButton(TransportButton::Kind::play, this)),
      stop_(new TransportButton(TransportButton::Kind::stop, this)),
      record_(new TransportButton(TransportButton::Kind::record, this)) {
  setFixedHeight(84);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 0, 24, 0);
  row->setSpacing(12);
  QSizePolicy keep = slider_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);  // with nothing to play the place stays empty
  slider_->setSizePolicy(keep);
  // Stays hidden until setState sees a nonzero duration. Because its size is retained, the buttons
  // do not shift when it appears.
  slider_->hide();
  // Stretch 1 gives the slider all the width the fixed buttons leave, which keeps the buttons at
  // the right end.
  row->addWidget(slider_, 1);
  row->addSpacing(20);
  row->addWidget(play_);
  row->addWidget(stop_);
  row->addSpacing(20);
  row->addWidget(record_);

  connect(play_, &QAbstractButton::clicked, this, &TransportBar::playClicked);
  connect(stop_, &QAbstractButton::clicked, this, &TransportBar::stopClicked);
  connect(record_, &QAbstractButton::clicked, this, &TransportBar::recordClicked);
  connect(slider_, &TimeSlider::seekRequested, this, &TransportBar::seekRequested);
}

void TransportBar::setState(const MixerState& state) {
  slider_->setInputs(state.isPlaying, state.maxDuration, state.currentPosition);
  // A duration of zero means nothing is loaded to play.
  slider_->setVisible(state.maxDuration.count() != 0);
  play_->setActive(state.isPlaying);
  record_->setActive(state.isRecording);
}

void TransportBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::transportGradient(0, height()));
  p.fillRect(QRect(0, 0, width(), 1), theme::kShadow);
  p.fillRect(QRect(0, 1, width(), 1), theme::withAlpha(Qt::white, 12));
}

}  // namespace ostinel::ui

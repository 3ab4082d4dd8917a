/*
 * Builds one track's column and relays its controls as the strip's own signals. From top to
 * bottom: name box, a gap where the divider is painted, pan knob, the fader row with its meter
 * taking all spare height, then a 2 by 2 grid of buttons. setTrack pushes a Track's state into the
 * child widgets; whether the track has audio decides whether DEL is visible and whether REC's
 * unlit face is green. paintEvent draws the frame and the divider into the gap below the name.
 */
#include "ui/channel_strip.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/control_btn_p.h"
#include "ui/fader_p.h"
#include "ui/knob.h"
#include "ui/level_meter_p.h"
#include "ui/name_box_p.h"
#include "ui/strip_frame_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {

ChannelStrip::ChannelStrip(QWidget* parent)
    : QWidget(parent),
      name_(new NameBox),
      knob_(new Knob(40)),
      fader_(new Fader(theme::kAmber)),
      meter_(new TrackMeter),
      mute_(new ControlBtn(QStringLiteral("M"), theme::kRed, std::nullopt, false)),
      solo_(new ControlBtn(QStringLiteral("S"), theme::kYellow, std::nullopt, false)),
      arm_(new ControlBtn(QStringLiteral("REC"), theme::kRedAccent, std::nullopt, true)),
      delete_(
          new ControlBtn(QStringLiteral("DEL"), theme::kBlue, theme::withAlpha(theme::kBlue, 77), false)) {
  // Fixed at kWidth (110 px) so strips line up side by side.
  setFixedWidth(kWidth);
  setFocusPolicy(Qt::NoFocus);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 8, 6, 8);
  column->setSpacing(6);
  column->addWidget(name_);
  // With the layout spacing the gap below the name is 6 + 9 + 6 px; the divider at the name's
  // bottom + 8 falls inside it.
  column->addSpacing(9);  // the divider line is painted here
  column->addWidget(knob_, 0, Qt::AlignHCenter);

  // Stretch 1 gives the fader row every spare pixel of height.
  column->addLayout(faderRow(fader_, meter_), 1);

  auto* buttons = new QGridLayout;
  buttons->setSpacing(0);
  buttons->addWidget(mute_, 0, 0);
  buttons->addWidget(solo_, 0, 1);
  buttons->addWidget(arm_, 1, 0);
  buttons->addWidget(delete_, 1, 1);
  // Retaining the size keeps the grid the same when DEL is hidden, so M, S and REC do not move.
  QSizePolicy keep = delete_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);  // without audio the place stays empty
  delete_->setSizePolicy(keep);
  delete_->hide();
  column->addLayout(buttons);

  // Fader and knob values pass straight through; releasing either ends the gesture.
  connect(fader_, &Fader::changed, this, &ChannelStrip::volumeChanged);
  connect(knob_, &Knob::changed, this, &ChannelStrip::panChanged);
  connect(mute_, &QAbstractButton::clicked, this, &ChannelStrip::muteClicked);
  connect(solo_, &QAbstractButton::clicked, this, &ChannelStrip::soloClicked);
  connect(arm_, &QAbstractButton::clicked, this, &ChannelStrip::armClicked);
  connect(delete_, &QAbstractButton::clicked, this, &ChannelStrip::deleteClicked);
  connect(name_, &NameBox::clicked, this, &ChannelStrip::loadClicked);
  connect(name_, &NameBox::renamed, this, &ChannelStrip::renameRequested);
  connect(fader_, &Fader::released, this, &ChannelStrip::gestureEnded);
  connect(knob_, &Knob::released, this, &ChannelStrip::gestureEnded);
}

void ChannelStrip::setTrack(const Track& track) {
  name_->setTrack(track.name, track.hasAudio());
  knob_->setValue(track.pan);
  fader_->setValue(track.volume);
  mute_->setLit(track.isMuted);
  solo_->setLit(track.isSoloed);
  arm_->setLit(track.isRecArmed);
  // With audio the unlit REC face is dark green; without audio it falls back to ControlBtn's grey.
  arm_->setUnlitFill(track.hasAudio() ? std::optional<QColor>(theme::kDarkGreen) : std::nullopt);
  delete_->setVisible(track.hasAudio());
}

void ChannelStrip::setLoadPercent(std::optional<int> percent) {
  name_->setLoadPercent(percent);
}

void ChannelStrip::setMeterLevel(double level) {
  meter_->setLevel(level);
}

void ChannelStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintStripFrame(p, rect(), theme::kEdge, QColor());
  // The thin divider under the name plate.
  const int y = name_->geometry().bottom() + 8;
  // Inset 10 px on each side, white at alpha 30 of 255.
  p.fillRect(QRect(10, y, width() - 20, 1), theme::withAlpha(Qt::white, 30));
}

}  // namespace ostinel::ui

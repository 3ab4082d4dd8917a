/*
 * Creates one ChannelStrip per track in a plain row widget held by the scroll area, and wires each
 * strip's signals to the mixer for that strip's index. setState and setLevels push mixer data into
 * the strips by position. arrange, run on every resize, chooses between spreading the strips over
 * the width and packing them in a scrolling row. It then sizes the row and places each strip by
 * hand.
 */
#include "ui/track_scroll_area_p.h"

#include <QResizeEvent>
#include <QScrollBar>

#include "base/async.h"
#include "mixer/mixer_notifier.h"
#include "ui/channel_strip.h"
#include "ui/name_box_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {

TrackScrollArea::TrackScrollArea(MixerNotifier& mixer, std::function<void(int)> onDelete, QWidget* parent)
    : QScrollArea(parent), mixer_(mixer), onDelete_(std::move(onDelete)), row_(new QWidget) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row's size comes only from arrange. A resizable widget would instead be stretched to the
  // viewport by the scroll area.
  setWidgetResizable(false);
  horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
  horizontalScrollBar()->setStyleSheet(
      QStringLiteral(
          "QScrollBar:horizontal { background: %1; height: 12px; margin: 0 16px 2px 16px; border-radius: "
          "5px; }"
          "QScrollBar::handle:horizontal { background: %2; min-width: 40px; border-radius: 5px; margin: "
          "2px; }"
          "QScrollBar::handle:horizontal:hover { background: %3; }"
          "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
          "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }")
          .arg(theme::css(theme::kTrough), theme::css(theme::kHandle), theme::css(theme::kAmber)));
  viewport()->setAutoFillBackground(false);
  setWidget(row_);
  row_->setAutoFillBackground(false);  // setWidget turns it on; the desk shows through
  // Strips are built once, one per track, and never added or removed later.
  buildStrips(MixerState::kTrackCount);
}

int TrackScrollArea::packedWidth() const {
  const int n = static_cast<int>(strips_.size());
  // n strips plus n − 1 gaps of kMinGap, so eight strips take 8 × kWidth + 56 px.
  return n * ChannelStrip::kWidth + (n - 1) * kMinGap;
}

void TrackScrollArea::buildStrips(int count) {
  // Each lambda captures k by value, so strip k always drives track k of the mixer.
  for (int k = 0; k < count; ++k) {
    auto* strip = new ChannelStrip(row_);
    strip->nameBox()->setAccessibleName(QStringLiteral("Track %1 name").arg(k + 1));
    connect(strip, &ChannelStrip::volumeChanged, this,
            [this, k](double v) { mixer_.mix().updateVolume(k, v); });
    connect(strip, &ChannelStrip::panChanged, this, [this, k](double v) { mixer_.mix().updatePan(k, v); });
    connect(strip, &ChannelStrip::muteClicked, this, [this, k] { mixer_.mix().toggleMute(k); });
    connect(strip, &ChannelStrip::soloClicked, this, [this, k] { mixer_.mix().toggleSolo(k); });
    connect(strip, &ChannelStrip::armClicked, this, [this, k] { mixer_.takes().toggleRecArm(k); });
    // The load is handed to async::detach rather than awaited here, so the click handler returns
    // at once.
    connect(strip, &ChannelStrip::loadClicked, this,
            [this, k] { async::detach(mixer_.project().loadTrackFile(k)); });
    connect(strip, &ChannelStrip::deleteClicked, this, [this, k] { onDelete_(k); });
    // Goes straight to the store and carries no track index.
    connect(strip, &ChannelStrip::gestureEnded, &mixer_.store(), &MixerStore::endGesture);
    connect(strip, &ChannelStrip::renameRequested, this,
            [this, k](const QString& name) { mixer_.project().renameTrack(k, name); });
    strips_.push_back(strip);
  }
}

void TrackScrollArea::setState(const MixerState& state) {
  // Stops at the shorter of the two lists. Extra tracks are ignored, and extra strips keep their
  // last values.
  for (std::size_t i = 0; i < strips_.size() && i < state.tracks.size(); ++i) {
    const Track& track = state.tracks[i];
    strips_[i]->setTrack(track);
    // The load percentage is looked up by the track's id, not by its position.
    strips_[i]->setLoadPercent(state.loadPercent(track.id));
  }
}

void TrackScrollArea::setLevels(const MeterLevels& levels) {
  // Meter levels are read by strip position.
  for (std::size_t i = 0; i < strips_.size(); ++i)
    strips_[i]->setMeterLevel(levels.track(static_cast<int>(i)));
}

void TrackScrollArea::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  arrange();
}

void TrackScrollArea::arrange() {
  const int available = width();
  // The test is strict. With packedWidth 936, a width of 968 (936 + 32) still packs and scrolls,
  // while 969 spreads.
  spreads_ = available - 2 * kMargin > packedWidth();
  setHorizontalScrollBarPolicy(spreads_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
  // Packed, the row is wider than the viewport by whatever the strips lack, and the scroll bar
  // covers the rest.
  const int rowWidth = spreads_ ? available : packedWidth() + 2 * kMargin;
  // The viewport shrinks by the scroll bar only once the policy change is laid out.
  const int rowHeight = height() - (spreads_ ? 0 : horizontalScrollBar()->sizeHint().height());
  row_->resize(rowWidth, rowHeight);

  const int n = static_cast<int>(strips_.size());
  const int stripsWidth = n * ChannelStrip::kWidth;
  const int inner = rowWidth - 2 * kMargin;
  for (int k = 0; k < n; ++k) {
    // The free width shared equally between neighbours, placed so the last strip ends
    // exactly at the margin.
    const int x = kMargin + k * ChannelStrip::kWidth + (n > 1 ? (inner - stripsWidth) * k / (n - 1) : 0);
    // An 8 px inset at the top and the bottom.
    strips_[k]->setGeometry(x, 8, ChannelStrip::kWidth, rowHeight - 16);
  }
}

}  // namespace ostinel::ui

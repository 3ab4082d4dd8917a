/*
 * Stacks the timeline above the mixer in a vertical splitter whose one inner handle is a custom
 * Handle. `height_` keeps the last open height even while the timeline is collapsed, and
 * setCollapsed switches between zero and that height. Drags go through QSplitter and its
 * splitterMoved signal, while a press and release with little movement toggles collapse. State is
 * written to the preferences by remember() only after the first show has applied the saved state,
 * so construction and the first layout cannot overwrite the saved values.
 */
#include <QMouseEvent>
#include <QPainter>
#include <QSplitterHandle>

#include "ui/theme_p.h"
#include "ui/timeline_splitter_p.h"

namespace ostinel::ui {
namespace {

// The bar under the timeline: drag it to resize, click it to collapse or open.
class Handle : public QSplitterHandle {
 public:
  // The splitter is kept so clicks can toggle it and painting can read whether it is collapsed.
  Handle(TimelineSplitter* splitter) : QSplitterHandle(Qt::Vertical, splitter), owner_(splitter) {
    setObjectName(QStringLiteral("timelineHandle"));
  }
  QSize sizeHint() const override { return {0, TimelineSplitter::kHandleHeight}; }

 protected:
  // The press point is recorded so the release can tell a click from a drag.
  void mousePressEvent(QMouseEvent* event) override {
    pressedAt_ = event->position().toPoint();
    QSplitterHandle::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    QSplitterHandle::mouseReleaseEvent(event);
    // The base class handles the release first, ending any drag; a left-button release under 3
    // pixels from the press counts as a click.
    if (event->button() == Qt::LeftButton && (event->position().toPoint() - pressedAt_).manhattanLength() < 3)
      owner_->setCollapsed(!owner_->isCollapsed());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), theme::kPanel);
    p.fillRect(QRect(0, height() - 1, width(), 1), theme::kEdge);
    p.setRenderHint(QPainter::Antialiasing);
    const bool collapsed = owner_->isCollapsed();
    // The arrow is centred 14 pixels from the left, ahead of the label that starts at 26 pixels.
    const QPointF c(14, height() / 2.0);
    QPainterPath arrow;  // down when open (the timeline is above), right when collapsed
    if (collapsed) {
      arrow.moveTo(c + QPointF(-2, -4));
      arrow.lineTo(c + QPointF(3, 0));
      arrow.lineTo(c + QPointF(-2, 4));
    } else {
      arrow.moveTo(c + QPointF(-4, -2));
      arrow.lineTo(c + QPointF(4, -2));
      arrow.lineTo(c + QPointF(0, 3));
    }
    arrow.closeSubpath();
    p.fillPath(arrow, theme::kDimText);
    QFont font = p.font();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(theme::kDimText);
    p.drawText(QRect(26, 0, 200, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("TIMELINE"));
    // Three 2-pixel grip dots, 6 pixels apart, are drawn around the handle's centre.
    for (int i = -1; i <= 1; ++i)
      p.fillRect(QRectF(width() / 2.0 + i * 6 - 1, height() / 2.0 - 1, 2, 2), theme::kIconGrey);
  }

 private:
  TimelineSplitter* owner_;
  QPoint pressedAt_;
};

}  // namespace

TimelineSplitter::TimelineSplitter(QWidget* timeline, QWidget* mixer, QWidget* parent)
    : QSplitter(Qt::Vertical, parent) {
  // No pane can be dragged to nothing except the timeline at index 0, which is re-enabled just
  // below.
  setChildrenCollapsible(false);
  setHandleWidth(kHandleHeight);
  addWidget(timeline);
  addWidget(mixer);
  setCollapsible(0, true);
  // Extra height goes to the mixer; the timeline keeps its size when the window grows.
  setStretchFactor(0, 0);
  setStretchFactor(1, 1);
  // The saved height, or the default, is never allowed to fall below the timeline's minimum size
  // hint.
  height_ = std::max(preferences_.intValue(kHeightKey).value_or(kDefaultHeight),
                     timeline->minimumSizeHint().height());
  connect(this, &QSplitter::splitterMoved, this, [this] {
    // Only a non-zero size updates `height_`, so dragging the timeline shut keeps its open height;
    // the handle is repainted so its arrow follows.
    if (sizes().value(0) > 0) height_ = sizes().value(0);
    remember();
    handle(1)->update();
  });
}

bool TimelineSplitter::isCollapsed() const {
  return sizes().value(0) == 0;
}

void TimelineSplitter::setCollapsed(bool collapsed) {
  const int total = sizes().value(0) + sizes().value(1);
  // The open height is limited to what the mixer's minimum leaves, and never goes below zero; for
  // example, with 500 pixels in total, a mixer minimum of 350 and `height_` at 200, the timeline
  // opens at 150.
  const int open = std::min(height_, std::max(total - widget(1)->minimumSizeHint().height(), 0));
  setSizes({collapsed ? 0 : open, collapsed ? total : total - open});
  remember();
  handle(1)->update();
}

void TimelineSplitter::showEvent(QShowEvent* event) {
  QSplitter::showEvent(event);
  // The saved collapsed state is applied on the first show only.
  if (restored_) return;
  restored_ = true;
  setCollapsed(preferences_.boolValue(kCollapsedKey).value_or(false));
}

QSplitterHandle* TimelineSplitter::createHandle() {
  return new Handle(this);
}

void TimelineSplitter::remember() {
  // Nothing is written before the saved state has been applied.
  if (!restored_) return;
  preferences_.setInt(kHeightKey, height_);
  preferences_.setBool(kCollapsedKey, isCollapsed());
}

}  // namespace ostinel::ui

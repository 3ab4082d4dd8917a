/*
 * Paints and drives the timeline widget. setState turns each mixer state into lanes, loop, grid
 * and transport fields, hands the lanes' files to the PeakLibrary, starts or drops a FrameTicker
 * with playback, and repaints only when something drawn changed. While playing, onFrame extends
 * the take's sketch and repaints the playhead's old and new columns, or pages the view when the
 * playhead leaves it. The mouse keeps a pending seek in dragFrame_ or a pending loop in loopDrag_
 * and emits once on release. Zoom and scroll go through map_ and then syncScrollBar.
 */
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "dsp/audio_source.h"
#include "mixer/mixer_notifier.h"
#include "ui/frame_ticker_p.h"
#include "ui/peak_library.h"
#include "ui/theme_p.h"
#include "ui/timeline_pane_p.h"

namespace ostinel::ui {
namespace {

constexpr int kScrollBarHeight = 12;
constexpr double kWheelScrollPixels = 80.0;  // per notch
constexpr int kNameWidth = 120;              // the columns a lane's name may reach

// dBFS to linear amplitude, with -120 or below as silence: 0 dBFS gives 1.0, -6 about 0.5.
double linearOf(double dbfs) {
  return dbfs <= -120.0 ? 0.0 : std::pow(10.0, dbfs / 20.0);
}

}  // namespace

TimelinePane::TimelinePane(const QString& peakCacheFolder, QWidget* parent)
    : QWidget(parent),
      peaks_(std::make_unique<PeakLibrary>(peakCacheFolder)),
      scrollBar_(new QScrollBar(Qt::Horizontal, this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  scrollBar_->setFocusPolicy(Qt::NoFocus);
  scrollBar_->setSingleStep(40);
  scrollBar_->setStyleSheet(
      QStringLiteral("QScrollBar:horizontal { background: %1; height: %2px; }"
                     "QScrollBar::handle:horizontal { background: %3; min-width: 40px; border-radius: 4px; "
                     "margin: 2px; }"
                     "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
                     "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }")
          .arg(theme::kBezel.name())
          .arg(kScrollBarHeight)
          .arg(theme::kGrey.name()));
  // The bar's value times framesPerScrollStep is the left-edge frame; the guard ignores the values
  // that syncScrollBar sets itself, so they do not feed back into the mapping.
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (syncingScrollBar_) return;
    map_.scrollTo(std::llround(value * framesPerScrollStep()));
    update();
  });
  connect(peaks_.get(), &PeakLibrary::ready, this, [this](const QString& path) {
    // Once the ended take's file has its peaks, the sketch gives way to the waveform; while
    // recording, the sketch stays.
    if (takeLane_ && !recording_ && lanes_[static_cast<std::size_t>(*takeLane_)].file == path)
      takeLane_.reset();
    update();
  });
}

TimelinePane::~TimelinePane() = default;

void TimelinePane::setPlayheadSource(std::function<std::int64_t()> source) {
  playheadSource_ = std::move(source);
  update();
}

void TimelinePane::setState(const MixerState& state) {
  std::vector<Lane> lanes;
  QSet<QString> files;
  const bool soloed = anySoloed(state.tracks);
  for (const Track& track : state.tracks) {
    // With any track soloed, a lane is muted exactly when its track is not soloed, whatever its
    // own mute flag says.
    Lane lane{.name = track.name,
              .file = track.hasAudio() ? track.audioFilePath : std::nullopt,
              .fileOffset = Transport::framesOf(Millis(track.latencyCorrection)),
              .muted = soloed ? !track.isSoloed : track.isMuted};
    if (lane.file) files.insert(*lane.file);
    lanes.push_back(std::move(lane));
  }
  // The library gets each state's full set of files, each file once.
  peaks_->setFiles(files);

  // On the switch into recording, the take goes to the first rec-armed track (none when no track
  // is armed), and its sketch restarts with a silent point at the playhead.
  if (state.isRecording && !recording_) {
    const auto armed =
        std::find_if(state.tracks.begin(), state.tracks.end(), [](const Track& t) { return t.isRecArmed; });
    takeLane_ = armed == state.tracks.end() ? std::nullopt
                                            : std::optional(static_cast<int>(armed - state.tracks.begin()));
    takeLevels_.clear();
    takeEnd_ = 0;
    noteTakeLevel(0.0);  // the take's start, before any level came in
  }
  recording_ = state.isRecording;
  // A take that left no file leaves no sketch either.
  if (!recording_ && takeLane_ && !lanes[static_cast<std::size_t>(*takeLane_)].file) takeLane_.reset();

  const std::int64_t start = Transport::framesAt(state.currentPosition);
  const std::int64_t song = Transport::framesAt(state.maxDuration);
  const RulerGrid grid{state.bpm, state.beatsPerBar};
  // A change of the loop alone repaints only the ruler; a change of lanes, start, length or grid
  // rebuilds the view and repaints all.
  const bool loopChanged = state.loopRange != loopRange_ || state.isLoopOn != loopOn_;
  const bool changed = lanes != lanes_ || start != startFrame_ || song != songFrames_ ||
                       grid.bpm != grid_.bpm || grid.beatsPerBar != grid_.beatsPerBar;
  loopRange_ = state.loopRange;
  loopOn_ = state.isLoopOn;
  if (loopChanged && !changed) update(rulerRect());
  lanes_ = std::move(lanes);
  startFrame_ = start;
  songFrames_ = song;
  grid_ = grid;

  if (state.isPlaying != playing_) {
    playing_ = state.isPlaying;
    if (playing_) {
      ticker_ = std::make_unique<FrameTicker>([this] { onFrame(); });
      ticker_->start();
    } else {
      ticker_.reset();
    }
  }
  if (changed) {
    updateView();
    update();
  }
}

void TimelinePane::setTakeLevel(double dbfs) {
  if (recording_) noteTakeLevel(linearOf(dbfs));
}

void TimelinePane::noteTakeLevel(double level) {
  const std::int64_t frame = playheadFrame();
  // A level that stays the same adds no point: the sketch holds it until the next one.
  if (!takeLevels_.empty() && takeLevels_.back().level == level) return;
  // A level that arrives before the playhead has moved merges into the last point and keeps the
  // louder value, so the points keep strictly rising frames.
  if (!takeLevels_.empty() && frame <= takeLevels_.back().frame) {
    takeLevels_.back().level = std::max(takeLevels_.back().level, level);
    return;
  }
  takeLevels_.push_back({.frame = frame, .level = level});
}

std::optional<FrameRange> TimelinePane::shownLoop() const {
  // The drag's two ends are sorted, so a drag leftwards still gives in before out.
  if (loopDrag_)
    return FrameRange{std::min(loopDrag_->first, loopDrag_->second),
                      std::max(loopDrag_->first, loopDrag_->second)};
  return loopRange_;
}

std::int64_t TimelinePane::playheadFrame() const {
  // A pending seek shows the playhead where the pointer is, ahead of the real position.
  if (dragFrame_) return *dragFrame_;
  return playheadSource_ ? playheadSource_() : startFrame_;
}

QRect TimelinePane::rulerRect() const {
  return {0, 0, width(), kRulerHeight};
}

QRect TimelinePane::lanesArea() const {
  return {0, kRulerHeight, width(), std::max(0, height() - kRulerHeight - kScrollBarHeight)};
}

QRect TimelinePane::laneRect(int index) const {
  const QRect area = lanesArea();
  // Lanes share the area by integer division, which spreads the rounding: 150 pixels over 4 lanes
  // gives heights 37, 38, 37 and 38. A count of at least 1 avoids dividing by zero when there are
  // no lanes.
  const int count = std::max(laneCount(), 1);
  const int top = area.top() + area.height() * index / count;
  const int bottom = area.top() + area.height() * (index + 1) / count;
  return {area.left(), top, area.width(), bottom - top};
}

bool TimelinePane::laneHasWaveform(int index) const {
  const Lane& lane = lanes_.at(static_cast<std::size_t>(index));
  return lane.file && peaks_->peaks(*lane.file) != nullptr;
}

void TimelinePane::updateView() {
  // A take that runs past the song's end widens the view to take it in.
  const std::int64_t length = std::max(songFrames_, recording_ ? takeEnd_ : 0);
  map_.setView(length, width());
  syncScrollBar();
}

// A step of the scroll bar is a pixel, unless a long song zoomed in to a frame a pixel has
// more pixels than the bar can count: then as many frames as keep its range within an int.
double TimelinePane::framesPerScrollStep() const {
  return std::max(map_.framesPerPixel(), static_cast<double>(map_.lastFirstFrame()) / (INT_MAX - 1));
}

void TimelinePane::syncScrollBar() {
  syncingScrollBar_ = true;
  const double step = framesPerScrollStep();
  // The range is rounded up so the last left-edge frame is reachable; the page step is the width
  // in steps, never below 1.
  scrollBar_->setRange(0, static_cast<int>(std::ceil(static_cast<double>(map_.lastFirstFrame()) / step)));
  scrollBar_->setPageStep(std::max(static_cast<int>(width() * map_.framesPerPixel() / step), 1));
  scrollBar_->setValue(static_cast<int>(std::llround(static_cast<double>(map_.firstFrame()) / step)));
  syncingScrollBar_ = false;
}

void TimelinePane::onFrame() {
  if (recording_ && takeLane_) {
    const std::int64_t end = playheadFrame();
    const QRect lane = laneRect(*takeLane_);
    // Only the stretch the take grew by is repainted, one pixel wider on each side: a growth from
    // x 200 to x 203 repaints from x 199, 6 pixels wide.
    const int from = static_cast<int>(std::floor(map_.xOf(takeEnd_)));
    const int to = static_cast<int>(std::ceil(map_.xOf(end)));
    takeEnd_ = end;
    if (to >= from) update(QRect(from - 1, lane.top(), to - from + 3, lane.height()));
  }
  repaintPlayhead();
}

void TimelinePane::repaintPlayhead() {
  const std::int64_t frame = playheadFrame();
  const double x = map_.xOf(frame);
  // While playing and not dragged, a playhead out of view but within the song or take pages the
  // view and repaints it all; past both ends the view stays where it is.
  if (playing_ && !dragFrame_ && (x < 0 || x >= width()) && frame <= std::max(songFrames_, takeEnd_)) {
    map_.follow(frame);
    syncScrollBar();
    update();
    return;
  }
  // Under half a pixel of movement nothing repaints; otherwise the old and new 11-pixel strips,
  // wide enough for the 10-pixel cap, from the top down to the lanes' bottom.
  if (std::abs(x - paintedPlayheadX_) < 0.5) return;
  const int bottom = lanesArea().bottom() + 1;
  update(QRect(static_cast<int>(paintedPlayheadX_) - 5, 0, 11, bottom));
  update(QRect(static_cast<int>(x) - 5, 0, 11, bottom));
}

bool TimelinePane::handleZoomKey(const QKeyEvent& event) {
  if (!(event.modifiers() & Qt::ControlModifier)) return false;
  const double playheadX = map_.xOf(playheadFrame());
  // The zoom anchors on the playhead when it is in view, else on the middle.
  const double anchor = playheadX >= 0 && playheadX < width() ? playheadX : width() / 2.0;
  switch (event.key()) {
    case Qt::Key_Equal:
    case Qt::Key_Plus: zoomBy(kZoomStep, anchor); return true;
    case Qt::Key_Minus: zoomBy(1.0 / kZoomStep, anchor); return true;
    default: return false;
  }
}

void TimelinePane::zoomBy(double factor, double anchorX) {
  // A factor above 1 zooms in by dividing the frames per pixel: kZoomStep halves them.
  map_.zoomTo(map_.framesPerPixel() / factor, anchorX);
  syncScrollBar();
  update();
}

void TimelinePane::resizeEvent(QResizeEvent*) {
  // The bar takes the bottom kScrollBarHeight pixels, which lanesArea leaves out.
  scrollBar_->setGeometry(0, height() - kScrollBarHeight, width(), kScrollBarHeight);
  updateView();
}

void TimelinePane::mousePressEvent(QMouseEvent* event) {
  // Presses on the scroll bar's strip or with another button are ignored.
  if (event->button() != Qt::LeftButton || event->position().y() > lanesArea().bottom()) return;
  const std::int64_t frame = map_.frameAt(event->position().x());
  // Shift on the ruler starts a loop drag with both ends on one frame; anything else starts a
  // pending seek.
  if ((event->modifiers() & Qt::ShiftModifier) && event->position().y() < kRulerHeight) {
    loopDrag_ = FrameRange{frame, frame};
    update(rulerRect());
    return;
  }
  dragFrame_ = frame;
  repaintPlayhead();
}

void TimelinePane::mouseMoveEvent(QMouseEvent* event) {
  if (loopDrag_) {
    loopDrag_->second = map_.frameAt(event->position().x());
    update(rulerRect());
    return;
  }
  if (!dragFrame_) return;
  dragFrame_ = map_.frameAt(event->position().x());
  repaintPlayhead();
}

void TimelinePane::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (loopDrag_) {
    loopDrag_->second = map_.frameAt(event->position().x());
    // Sorted by shownLoop before the drag is cleared.
    const FrameRange frames = *shownLoop();
    loopDrag_.reset();
    update(rulerRect());
    // A Shift-click that spans no frame leaves the loop as it is.
    if (frames.second > frames.first) emit loopRangeRequested(frames);
    return;
  }
  if (!dragFrame_) return;
  // The seek goes to the frame under the release, not the press.
  const std::int64_t frame = map_.frameAt(event->position().x());
  dragFrame_.reset();
  emit seekRequested(frame);
  repaintPlayhead();
}

void TimelinePane::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  if (event->modifiers() & Qt::ControlModifier) {
    // A notch of 120 zooms by the square root of kZoomStep, so two notches make one full step.
    zoomBy(std::pow(kZoomStep, delta.y() / 240.0), event->position().x());
  } else {
    // A horizontal delta wins over a vertical one; a positive delta moves towards the start by 80
    // pixels' worth of frames per notch at the current zoom.
    const int steps = delta.x() != 0 ? delta.x() : delta.y();
    map_.scrollTo(map_.firstFrame() -
                  std::llround(steps / 120.0 * kWheelScrollPixels * map_.framesPerPixel()));
    syncScrollBar();
    update();
  }
  event->accept();
}

void TimelinePane::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect exposed = event->rect();
  // right() is inclusive, so the range fromX .. toX covers every exposed column.
  const int fromX = exposed.left();
  const int toX = exposed.right();
  if (exposed.intersects(rulerRect())) {
    std::optional<RulerLoop> loop;
    if (const auto range = shownLoop())
      loop = RulerLoop{.in = range->first, .out = range->second, .on = loopOn_ || loopDrag_};
    paintRuler(p, rulerRect(), fromX, toX, map_, grid_, loop);
  }
  for (int i = 0; i < laneCount(); ++i) {
    if (exposed.intersects(laneRect(i))) paintLane(p, i, fromX, toX);
  }
  const QRect below(0, lanesArea().bottom() + 1, width(), height());
  if (exposed.intersects(below)) p.fillRect(below.intersected(exposed), theme::kBezel);

  const double x = map_.xOf(playheadFrame());
  paintedPlayheadX_ = x;
  // paintedPlayheadX_ is recorded even when the playhead lies outside the exposed columns plus the
  // cap's 5-pixel half-width, and is then not drawn.
  if (x < fromX - 5 || x > toX + 5) return;
  p.setRenderHint(QPainter::Antialiasing);
  // The line runs from the ruler's middle down through the lanes, under a 10-by-6 downward
  // triangle.
  p.fillRect(QRectF(x - 0.5, kRulerHeight / 2.0, 1.0, lanesArea().bottom() + 1 - kRulerHeight / 2.0),
             theme::kLightBlueAccent);
  QPainterPath cap;
  cap.moveTo(x - 5, kRulerHeight / 2.0);
  cap.lineTo(x + 5, kRulerHeight / 2.0);
  cap.lineTo(x, kRulerHeight / 2.0 + 6);
  cap.closeSubpath();
  p.fillPath(cap, theme::kLightBlueAccent);
}

void TimelinePane::paintLane(QPainter& p, int index, int fromX, int toX) {
  const QRect box = laneRect(index);
  const Lane& lane = lanes_[static_cast<std::size_t>(index)];
  // Lanes alternate between two backgrounds; columns past the song's end get the bezel colour.
  p.fillRect(QRect(fromX, box.top(), toX - fromX + 1, box.height()),
             index % 2 ? theme::kPanel : theme::kBackground);
  const double songEnd = map_.xOf(songFrames_);
  if (songEnd < toX) {
    const int from = std::max(fromX, static_cast<int>(std::ceil(songEnd)));
    p.fillRect(QRect(from, box.top(), toX - from + 1, box.height()), theme::kBezel);
  }
  const QRect wave = box.adjusted(0, 2, 0, -2);
  // While the take lane holds levels, their sketch replaces any waveform.
  const bool drawingTake = takeLane_ == index && !takeLevels_.empty();
  if (const dsp::Peaks* peaks = lane.file ? peaks_->peaks(*lane.file) : nullptr; peaks && !drawingTake) {
    paintWaveform(p, wave, fromX, toX, map_, *peaks, lane.fileOffset,
                  lane.muted ? theme::kIconGrey : theme::withAlpha(theme::kAmber, 210));
  } else if (drawingTake) {
    // The sketch ends at the playhead while recording, then at the take's last frame.
    paintLevels(p, wave, fromX, toX, map_, takeLevels_, recording_ ? playheadFrame() : takeEnd_,
                theme::withAlpha(theme::kRed, 210));
  }
  p.fillRect(QRect(fromX, box.bottom(), toX - fromX + 1, 1), theme::kEdge);
  // The name is drawn only when the exposed columns reach the name column and the lane is at least
  // 10 pixels tall, at a font of at most 10 pixels.
  if (fromX < kNameWidth && box.height() >= 10) {
    QFont font = p.font();
    font.setPixelSize(std::min(10, box.height() - 2));
    p.setFont(font);
    p.setPen(lane.file ? theme::kText : theme::kDimText);
    p.drawText(QRect(box.left() + 6, box.top(), kNameWidth, box.height()), Qt::AlignLeft | Qt::AlignTop,
               lane.name);
  }
}

}  // namespace ostinel::ui

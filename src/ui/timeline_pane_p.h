#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "mixer/mixer_state.h"
#include "ui/timeline_mapping.h"
#include "ui/timeline_ruler_p.h"
#include "ui/waveform_painter_p.h"

class QKeyEvent;
class QScrollBar;

namespace ostinel::ui {

class FrameTicker;
class PeakLibrary;

// The timeline above the mixer: a ruler (bars and beats, minutes and seconds), one lane per
// track with its file's waveform, a take drawn as it comes in, the playhead, the loop's range
// on the ruler, and a scroll bar. A click or drag on the ruler or a lane asks for a seek
// there (once, on release); a drag on the ruler with Shift held asks for a loop over the
// frames it spanned (once, on release) instead. Ctrl+wheel and Ctrl+= / Ctrl+- zoom around
// the pointer or the playhead, the wheel scrolls.
// It repaints only the columns that change: the playhead's while playing, nothing at rest.
class TimelinePane : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRulerHeight = 32;
  static constexpr double kZoomStep = 2.0;

  // `peakCacheFolder`: where the waveforms' peaks are kept between runs.
  explicit TimelinePane(const QString& peakCacheFolder, QWidget* parent = nullptr);
  ~TimelinePane() override;

  void setState(const MixerState& state);
  // The running take's input level in dBFS, sketched on its lane until its waveform is ready.
  void setTakeLevel(double dbfs);
  // The song frame under the playhead now; by default the state's start position.
  void setPlayheadSource(std::function<std::int64_t()> source);

  // Ctrl+= (or Ctrl++) zooms in, Ctrl+- out; true when the key was one of those.
  bool handleZoomKey(const QKeyEvent& event);
  void zoomBy(double factor, double anchorX);

  const TimelineMapping& mapping() const { return map_; }
  PeakLibrary& peaks() const { return *peaks_; }
  int laneCount() const { return static_cast<int>(lanes_.size()); }
  QRect laneRect(int index) const;
  QRect rulerRect() const;
  // Whether the lane draws its file's waveform (its peaks are ready).
  bool laneHasWaveform(int index) const;
  std::int64_t playheadFrame() const;
  // The loop's range as the ruler draws it: the one being dragged, else the state's.
  std::optional<FrameRange> shownLoop() const;

  QSize sizeHint() const override { return {800, 200}; }
  QSize minimumSizeHint() const override { return {200, 90}; }

 signals:
  void seekRequested(std::int64_t frame);
  // From the frame where a Shift-drag on the ruler began to the one where it ended, sorted.
  void loopRangeRequested(ostinel::FrameRange frames);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct Lane {
    QString name;
    std::optional<QString> file;
    std::int64_t fileOffset = 0;
    bool muted = false;
    bool operator==(const Lane&) const = default;
  };

  QRect lanesArea() const;
  void updateView();
  void syncScrollBar();
  double framesPerScrollStep() const;
  void onFrame();
  void repaintPlayhead();
  void noteTakeLevel(double linear);
  void paintLane(QPainter& p, int index, int fromX, int toX);

  std::unique_ptr<PeakLibrary> peaks_;
  QScrollBar* scrollBar_;
  TimelineMapping map_;
  RulerGrid grid_;
  std::vector<Lane> lanes_;
  std::function<std::int64_t()> playheadSource_;
  std::int64_t startFrame_ = 0;
  std::int64_t songFrames_ = 0;
  bool playing_ = false;
  std::unique_ptr<FrameTicker> ticker_;
  double paintedPlayheadX_ = -1;
  std::optional<std::int64_t> dragFrame_;
  std::optional<FrameRange> loopDrag_;  // the frame a Shift-drag began on, and the one under the pointer
  std::optional<FrameRange> loopRange_;
  bool loopOn_ = false;
  bool syncingScrollBar_ = false;
  // The take under way (or just ended, until its file's waveform is ready).
  std::optional<int> takeLane_;
  bool recording_ = false;
  std::vector<LevelPoint> takeLevels_;
  std::int64_t takeEnd_ = 0;
};

}  // namespace ostinel::ui

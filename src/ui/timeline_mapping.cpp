/*
 * Keeps the timeline's frame-to-pixel mapping within bounds. Every change of view, zoom or scroll
 * ends in scrollTo, which clamps the left-edge frame to 0 .. lastFirstFrame. The zoom is clamped
 * between kMinFramesPerPixel and maxFramesPerPixel.
 */
#include "ui/timeline_mapping.h"

#include <algorithm>
#include <cmath>

namespace ostinel::ui {

void TimelineMapping::setView(std::int64_t length, int width) {
  // Read before length_ and width_ change, because maxFramesPerPixel depends on both.
  const bool whole = showsWholeSong();
  length_ = std::max<std::int64_t>(length, 0);
  width_ = std::max(width, 1);
  framesPerPixel_ =
      whole ? maxFramesPerPixel() : std::clamp(framesPerPixel_, kMinFramesPerPixel, maxFramesPerPixel());
  scrollTo(firstFrame_);
}

double TimelineMapping::maxFramesPerPixel() const {
  // Example: 441000 frames across 1000 pixels gives 441; a song shorter than the width still gets
  // 1.
  return std::max(kMinFramesPerPixel, static_cast<double>(length_) / width_);
}

std::int64_t TimelineMapping::lastFirstFrame() const {
  const auto shown = static_cast<std::int64_t>(std::floor(framesPerPixel_ * width_));
  return std::max<std::int64_t>(0, length_ - shown);
}

double TimelineMapping::xOf(std::int64_t frame) const {
  return static_cast<double>(frame - firstFrame_) / framesPerPixel_;
}

std::int64_t TimelineMapping::frameAt(double x) const {
  const auto frame =
      static_cast<std::int64_t>(std::llround(static_cast<double>(firstFrame_) + x * framesPerPixel_));
  return std::clamp<std::int64_t>(frame, 0, length_);
}

void TimelineMapping::zoomTo(double framesPerPixel, double anchorX) {
  // The anchor frame is taken at the old zoom. Example: first frame 1000, anchorX 100 and 10
  // frames per pixel give frame 2000; zooming to 5 scrolls to 1500, which keeps frame 2000 at x
  // 100.
  const double anchor = static_cast<double>(firstFrame_) + anchorX * framesPerPixel_;
  framesPerPixel_ = std::clamp(framesPerPixel, kMinFramesPerPixel, maxFramesPerPixel());
  scrollTo(std::llround(anchor - anchorX * framesPerPixel_));
}

void TimelineMapping::scrollTo(std::int64_t firstFrame) {
  firstFrame_ = std::clamp<std::int64_t>(firstFrame, 0, lastFirstFrame());
}

void TimelineMapping::follow(std::int64_t frame) {
  const double x = xOf(frame);
  // A frame at x equal to the width already counts as out of view.
  if (x < 0 || x >= width_) scrollTo(frame);
}

}  // namespace ostinel::ui

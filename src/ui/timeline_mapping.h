#pragma once

#include <cstdint>

namespace ostinel::ui {

// Where the song's frames lie across the timeline: the zoom (frames per pixel) and the
// scroll (the frame at the left edge), for a song of `length` frames seen `width` pixels
// wide. The zoom runs from kMinFramesPerPixel to the whole song in the width; the scroll
// never shows space before the start or past the end beyond what the width needs.
class TimelineMapping {
 public:
  // All the way in, every frame has a column of its own.
  static constexpr double kMinFramesPerPixel = 1.0;

  // A new length or width keeps the zoom and the scroll where they still fit; a view that
  // showed the whole song shows the whole of the new one.
  void setView(std::int64_t length, int width);
  std::int64_t length() const { return length_; }
  int width() const { return width_; }

  double framesPerPixel() const { return framesPerPixel_; }
  double maxFramesPerPixel() const;
  bool showsWholeSong() const { return framesPerPixel_ >= maxFramesPerPixel(); }
  std::int64_t firstFrame() const { return firstFrame_; }
  std::int64_t lastFirstFrame() const;  // the furthest the scroll goes

  // The x of a frame's left edge (outside 0 .. width when it is not in view), and the frame
  // under `x`, within 0 .. length.
  double xOf(std::int64_t frame) const;
  std::int64_t frameAt(double x) const;

  // Zooms to `framesPerPixel` (within the bounds) keeping the frame under `anchorX` there,
  // as far as the scroll allows.
  void zoomTo(double framesPerPixel, double anchorX);
  void scrollTo(std::int64_t firstFrame);
  // Brings `frame` into view a page at a time: off either edge, it becomes the left edge.
  void follow(std::int64_t frame);

 private:
  std::int64_t length_ = 0;
  int width_ = 1;
  double framesPerPixel_ = kMinFramesPerPixel;
  std::int64_t firstFrame_ = 0;
};

}  // namespace ostinel::ui

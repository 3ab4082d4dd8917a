#include <gtest/gtest.h>

#include <cmath>

#include "ui/timeline_mapping.h"

namespace ostinel::ui {
namespace {

constexpr std::int64_t kHour = 44100LL * 3600;
constexpr int kWidth = 1000;

TimelineMapping mapping(double framesPerPixel, std::int64_t firstFrame, std::int64_t length = kHour) {
  TimelineMapping m;
  m.setView(length, kWidth);
  m.zoomTo(framesPerPixel, 0);
  m.scrollTo(firstFrame);
  return m;
}

TEST(TimelineMapping, PixelsAndFramesRoundTripAtEveryZoomAndScroll) {
  for (const double zoom : {1.0, 1.5, 2.0, 4.0, 37.5, 256.0, 1000.7, 158760.0}) {
    for (const std::int64_t scroll : {std::int64_t{0}, kHour / 3, kHour}) {
      const TimelineMapping m = mapping(zoom, scroll);
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", first frame " << m.firstFrame());
      ASSERT_DOUBLE_EQ(m.framesPerPixel(), zoom);
      for (const double x : {0.0, 0.5, 1.0, 333.3, 999.0, 1000.0}) {
        const std::int64_t frame = m.frameAt(x);
        EXPECT_LE(std::abs(m.xOf(frame) - x), 0.5 / zoom + 1e-9) << x;  // within half a frame
      }
      for (std::int64_t offset :
           {std::int64_t{0}, std::int64_t{1}, std::int64_t{12345}, std::int64_t(zoom * 999)}) {
        const std::int64_t frame = m.firstFrame() + offset;
        EXPECT_EQ(m.frameAt(m.xOf(frame)), std::min(frame, kHour)) << offset;
      }
    }
  }
}

TEST(TimelineMapping, TheEdgesAtTheStartAndTheEnd) {
  // Scrolled to the start: frame 0 on the left edge, nothing before it.
  TimelineMapping m = mapping(1024, -500);
  EXPECT_EQ(m.firstFrame(), 0);
  EXPECT_EQ(m.xOf(0), 0.0);
  EXPECT_EQ(m.frameAt(-40), 0);

  // Scrolled past the end: the last frame on the right edge, nothing after it.
  m.scrollTo(kHour * 2);
  EXPECT_EQ(m.firstFrame(), kHour - 1024 * kWidth);
  EXPECT_EQ(m.xOf(kHour), kWidth);
  EXPECT_EQ(m.frameAt(kWidth + 40), kHour);

  // A song shorter than the view does not scroll.
  TimelineMapping shortSong = mapping(1024, 5000, 200000);
  EXPECT_EQ(shortSong.firstFrame(), 0);
  EXPECT_EQ(shortSong.frameAt(kWidth), 200000);
}

TEST(TimelineMapping, ZoomKeepsTheAnchorAndStaysInBounds) {
  TimelineMapping m = mapping(1024, kHour / 2);
  const std::int64_t under = m.frameAt(300);
  m.zoomTo(256, 300);
  EXPECT_NEAR(static_cast<double>(m.frameAt(300)), static_cast<double>(under), 1.0);
  m.zoomTo(1, 300);
  EXPECT_EQ(m.framesPerPixel(), 1.0) << "a frame a pixel";
  EXPECT_NEAR(static_cast<double>(m.frameAt(300)), static_cast<double>(under), 1.0);
  EXPECT_EQ(m.frameAt(301) - m.frameAt(300), 1);
  m.zoomTo(0.1, 300);
  EXPECT_EQ(m.framesPerPixel(), TimelineMapping::kMinFramesPerPixel);
  m.zoomTo(1e12, 300);
  EXPECT_EQ(m.framesPerPixel(), kHour / double(kWidth));
  EXPECT_TRUE(m.showsWholeSong());
  EXPECT_EQ(m.firstFrame(), 0);

  // A view of the whole song follows the song as it grows; a zoomed one keeps its zoom.
  m.setView(2 * kHour, kWidth);
  EXPECT_EQ(m.framesPerPixel(), 2 * kHour / double(kWidth));
  m.zoomTo(512, 0);
  m.setView(3 * kHour, kWidth);
  EXPECT_EQ(m.framesPerPixel(), 512);
}

TEST(TimelineMapping, FollowPagesWhenTheFrameLeavesTheView) {
  TimelineMapping m = mapping(100, 0);
  m.follow(50 * 100);
  EXPECT_EQ(m.firstFrame(), 0);  // in view: nothing moves
  m.follow(kWidth * 100 + 7);
  EXPECT_EQ(m.firstFrame(), kWidth * 100 + 7);
  m.follow(10);
  EXPECT_EQ(m.firstFrame(), 10);
}

}  // namespace
}  // namespace ostinel::ui

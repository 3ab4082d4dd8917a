#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include "dsp/audio_fixtures.h"
#include "ui/mouse.h"
#include "ui/peak_library.h"
#include "ui/screen_fixture.h"
#include "ui/timeline_pane_p.h"
#include "ui/timeline_splitter_p.h"
#include "ui/waveform_painter_p.h"

namespace ostinel::testing {
namespace {

class TimelineTest : public ScreenTest {
 protected:
  // Puts a real mono WAV of `seconds` on track `id`, so that its peaks can be computed.
  void giveFile(int id, double seconds) {
    const QString path = folders.path() + QStringLiteral("/track%1.wav").arg(id);
    const int frames = static_cast<int>(seconds * 44100);
    writeFile(path, wavFile({}, pcm16(sine(frames, 220, 44100))));
    playback.addSound(path, std::chrono::microseconds(static_cast<long long>(seconds * 1e6)));
    picker.answer = path;
    run(mixer.project().loadTrackFile(id));
  }

  ui::TimelinePane& timeline() { return *screen->timeline(); }
};

TEST_F(TimelineTest, ShowsTheLoadedTracksWaveformsAndSeeksWhereTheRulerIsClicked) {
  giveFile(0, 4.0);
  giveFile(2, 2.0);
  QTRY_VERIFY_WITH_TIMEOUT(timeline().laneHasWaveform(0) && timeline().laneHasWaveform(2), 10000);
  EXPECT_EQ(timeline().laneCount(), 8);
  EXPECT_FALSE(timeline().laneHasWaveform(1));
  EXPECT_TRUE(timeline().isVisible());
  EXPECT_GT(timeline().laneRect(7).height(), 0);
  // The whole song fits the width until the musician zooms.
  EXPECT_TRUE(timeline().mapping().showsWholeSong());
  EXPECT_EQ(timeline().mapping().length(), 4 * 44100);

  const QRect ruler = timeline().rulerRect();
  mouseAt(&timeline(), QEvent::MouseButtonPress, QPointF(ruler.width() * 0.75, ruler.center().y()));
  mouseAt(&timeline(), QEvent::MouseButtonRelease, QPointF(ruler.width() * 0.75, ruler.center().y()));
  const double pixel = timeline().mapping().framesPerPixel() / 44100.0;
  EXPECT_NEAR(std::chrono::duration<double>(mixer.store().state().currentPosition).count(), 3.0, pixel);
  EXPECT_EQ(timeline().playheadFrame(), timeline().mapping().frameAt(ruler.width() * 0.75));

  // Ctrl+= zooms in around the playhead, Ctrl+- back out.
  const double whole = timeline().mapping().framesPerPixel();
  press(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(timeline().mapping().framesPerPixel(), whole / 2);
  EXPECT_NEAR(timeline().mapping().xOf(timeline().playheadFrame()), ruler.width() * 0.75, 1.0);
  press(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(timeline().mapping().framesPerPixel(), whole);
}

// Zoomed in to a frame a pixel, the finest peaks are steps as wide as the frames they span:
// a silent peak then a full one change height exactly at the frame between them.
TEST(WaveformPainter, AtAFrameAPixelEachPeakIsAStepOverItsOwnFrames) {
  const dsp::Peaks peaks{.channels = 1,
                         .frames = 2 * dsp::Peaks::kBaseFrames,
                         .levels = {{.framesPerPeak = dsp::Peaks::kBaseFrames, .values = {0, 0, -127, 127}}}};
  ui::TimelineMapping map;
  map.setView(peaks.frames, 200);
  map.zoomTo(ui::TimelineMapping::kMinFramesPerPixel, 0);
  map.scrollTo(dsp::Peaks::kBaseFrames - 100);  // the second peak's first frame at x = 100
  ASSERT_EQ(map.framesPerPixel(), 1.0);
  QImage image(200, 41, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter p(&image);
  ui::paintWaveform(p, image.rect(), 0, 199, map, peaks, 0, Qt::white);
  p.end();
  const auto inked = [&](int x) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) rows += image.pixel(x, y) == QColor(Qt::white).rgb();
    return rows;
  };
  for (const int x : {0, 50, 99}) EXPECT_LE(inked(x), 2) << x;  // the centre line
  for (const int x : {100, 150, 199}) EXPECT_GE(inked(x), image.height() - 2) << x;
}

// A drag along the ruler with Shift held sets the loop over the frames it spanned, whichever
// way it went, and turns the loop on; the ruler shows the range. A plain drag still seeks.
TEST_F(TimelineTest, AShiftDragOnTheRulerSetsTheLoopAndAPlainDragStillSeeks) {
  giveFile(0, 4.0);
  const QRect ruler = timeline().rulerRect();
  const ui::TimelineMapping& map = timeline().mapping();
  const double y = ruler.center().y();
  const double from = ruler.width() * 0.6;
  const double to = ruler.width() * 0.2 + 0.5;  // the frame under the pointer, not a whole pixel
  const FrameRange expected{map.frameAt(to), map.frameAt(from)};
  ASSERT_LT(expected.first, expected.second);

  drag(&timeline(), {from, y}, {{ruler.width() * 0.4, y}, {to, y}}, Qt::ShiftModifier);
  EXPECT_EQ(mixer.store().state().loopRange, expected);
  EXPECT_TRUE(mixer.store().state().isLoopOn);
  EXPECT_EQ(mixer.store().state().currentPosition, Micros(0)) << "a loop drag does not seek";
  EXPECT_EQ(timeline().shownLoop(), expected);

  // The band lies under the marks: the ruler's top row differs inside and outside it.
  const QImage image = timeline().grab().toImage();
  const int inside = static_cast<int>(map.xOf((expected.first + expected.second) / 2));
  const int outside = static_cast<int>(map.xOf(expected.second)) + 20;
  EXPECT_NE(image.pixel(inside, 0), image.pixel(outside, 0));
  EXPECT_EQ(image.pixel(outside, 0), image.pixel(outside + 10, 0));

  // A Shift-click that spans no frame keeps the loop as it was.
  drag(&timeline(), {ruler.width() * 0.9, y}, {}, Qt::ShiftModifier);
  EXPECT_EQ(mixer.store().state().loopRange, expected);

  drag(&timeline(), {ruler.width() * 0.1, y}, {{ruler.width() * 0.75, y}});
  EXPECT_EQ(Transport::framesAt(mixer.store().state().currentPosition), map.frameAt(ruler.width() * 0.75));
  EXPECT_EQ(mixer.store().state().loopRange, expected) << "a plain drag leaves the loop alone";

  // The keys still set the points: O at the song's position now moves the out point there.
  press(Qt::Key_O);
  EXPECT_EQ(mixer.store().state().loopRange,
            (FrameRange{expected.first, Transport::framesAt(mixer.store().state().currentPosition)}));
}

TEST_F(TimelineTest, RemembersItsHeightAndWhetherItIsCollapsed) {
  ui::TimelineSplitter* splitter = screen->timelineSplitter();
  splitter->setSizes({260, splitter->sizes().value(0) + splitter->sizes().value(1) - 260});
  emit splitter->splitterMoved(260, 1);
  splitter->setCollapsed(true);
  EXPECT_EQ(timeline().height(), 0);

  MixerScreen again(mixer, scheduler, freeSpace);
  again.resize(1920, 1080);
  again.show();
  QApplication::processEvents();
  EXPECT_TRUE(again.timelineSplitter()->isCollapsed());
  again.timelineSplitter()->setCollapsed(false);
  EXPECT_EQ(again.timeline()->height(), 260);
}

}  // namespace
}  // namespace ostinel::testing

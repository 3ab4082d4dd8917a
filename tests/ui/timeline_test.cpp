#include <gtest/gtest.h>

#include <QTest>

#include "dsp/audio_fixtures.h"
#include "ui/mouse.h"
#include "ui/peak_library.h"
#include "ui/screen_fixture.h"
#include "ui/timeline_pane_p.h"
#include "ui/timeline_splitter_p.h"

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
    run(mixer.loadTrackFile(id));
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
  EXPECT_NEAR(std::chrono::duration<double>(mixer.state().currentPosition).count(), 3.0, pixel);
  EXPECT_EQ(timeline().playheadFrame(), timeline().mapping().frameAt(ruler.width() * 0.75));

  // Ctrl+= zooms in around the playhead, Ctrl+- back out.
  const double whole = timeline().mapping().framesPerPixel();
  press(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(timeline().mapping().framesPerPixel(), whole / 2);
  EXPECT_NEAR(timeline().mapping().xOf(timeline().playheadFrame()), ruler.width() * 0.75, 1.0);
  press(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(timeline().mapping().framesPerPixel(), whole);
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

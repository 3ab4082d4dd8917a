#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <numbers>

#include "mixer/track.h"
#include "ui/channel_strip.h"
#include "ui/control_btn_p.h"
#include "ui/knob.h"
#include "ui/level_meter_p.h"
#include "ui/master_channel_strip.h"
#include "ui/mouse.h"
#include "ui/name_box_p.h"
#include "ui/theme_p.h"

namespace ostinel::testing {
namespace {

using ui::LevelMeter;

audio::SoundRef someSound() {
  auto owner = std::make_shared<int>(0);
  return audio::SoundRef(owner, reinterpret_cast<const audio::Sound*>(owner.get()));
}

// How a strip shows a track with and without audio, armed or not.
TEST(ChannelStripTest, ShowsEachStateOfItsTrack) {
  struct Case {
    bool audio;
    bool armed;
    QColor recFace;
    QColor recLabel;
  };
  const Case cases[] = {
      {false, false, ui::theme::kGrey, ui::theme::kDimText},
      {true, false, ui::theme::kDarkGreen, ui::theme::kDimText},
      {false, true, ui::theme::kRedAccent, Qt::black},
      {true, true, ui::theme::kRedAccent, Qt::black},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "audio " << c.audio << " armed " << c.armed);
    ui::ChannelStrip strip;
    Track track = Track::empty(2).copyWith(
        {.name = c.audio ? std::optional<QString>("take.wav") : std::nullopt, .isRecArmed = c.armed});
    if (c.audio) track = track.copyWith({.source = someSound()});
    strip.setTrack(track);
    strip.show();
    EXPECT_EQ(strip.nameBox()->hasAudio(), c.audio);
    EXPECT_EQ(strip.nameBox()->name(), c.audio ? QStringLiteral("take.wav") : QStringLiteral("Track 3"));
    EXPECT_EQ(strip.deleteButton()->isVisible(), c.audio);
    EXPECT_EQ(strip.armButton()->isLit(), c.armed);
    EXPECT_EQ(strip.armButton()->faceColour(), c.recFace);
    EXPECT_EQ(strip.armButton()->labelColour(), c.recLabel);
    // Without audio the DEL place stays empty: the REC button does not move.
    EXPECT_EQ(strip.armButton()->x(), strip.muteButton()->x());
    EXPECT_EQ(strip.deleteButton()->x(), strip.soloButton()->x());
  }
}

// A name too long for its plate is cut short on the strip; hovering shows it whole.
TEST(ChannelStripTest, ACutShortNameShowsWholeInItsTooltip) {
  const QString name = QStringLiteral("Rec: 12:34 chorus overdub with the new amplifier.wav");
  ui::ChannelStrip strip;
  strip.setTrack(Track::empty(0).copyWith({.name = name, .source = someSound()}));
  strip.show();
  ui::NameBox* box = strip.nameBox();
  ASSERT_GT(QFontMetrics(box->font()).horizontalAdvance(name), box->width()) << "the name must not fit";

  const QPoint inside = box->rect().center();
  QHelpEvent hover(QEvent::ToolTip, inside, box->mapToGlobal(inside));
  QApplication::sendEvent(box, &hover);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), name);
  QToolTip::hideText();
}

// While its file is decoded, the track's plate shows how far instead of its name.
TEST(ChannelStripTest, ADecodeInProgressShowsItsPercentageUntilItEnds) {
  ui::ChannelStrip strip;
  strip.setTrack(Track::empty(2));
  strip.setLoadPercent(42);
  EXPECT_EQ(strip.nameBox()->shownText(), QStringLiteral("Decoding 42%"));
  strip.setLoadPercent(std::nullopt);
  EXPECT_EQ(strip.nameBox()->shownText(), QStringLiteral("Track 3"));
}

TEST(ChannelStripTest, MuteAndSoloLightInTheirColours) {
  ui::ChannelStrip strip;
  strip.setTrack(Track::empty(0).copyWith({.isMuted = true}));
  EXPECT_EQ(strip.muteButton()->faceColour(), ui::theme::kRed);
  EXPECT_EQ(strip.soloButton()->faceColour(), ui::theme::kGrey);
  strip.setTrack(Track::empty(0).copyWith({.isSoloed = true}));
  EXPECT_EQ(strip.muteButton()->labelColour(), ui::theme::kDimText);
  EXPECT_EQ(strip.soloButton()->faceColour(), ui::theme::kYellow);
  EXPECT_EQ(strip.soloButton()->labelColour(), QColor(Qt::black));
}

// Dragging up turns right by 0.01 rad per pixel and reports angle / (3π/4).
TEST(KnobTest, DragTurnsAndReportsUpToTheStop) {
  ui::Knob knob(40);
  QSignalSpy reported(&knob, &ui::Knob::changed);
  drag(&knob, {20, 20}, {{20, -80}});
  EXPECT_NEAR(knob.angle(), 1.0, 1e-12);
  ASSERT_EQ(reported.size(), 1);
  EXPECT_NEAR(reported.at(0).at(0).toDouble(), 1.0 / 2.356194490192345, 1e-12);

  // Sideways movement is ignored; a further 136 px up reaches the right stop, beyond it nothing.
  reported.clear();
  drag(&knob, {20, 20}, {{60, 20}, {20, -116}, {20, -300}});
  ASSERT_EQ(reported.size(), 1);
  EXPECT_DOUBLE_EQ(reported.at(0).at(0).toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(knob.angle(), ui::Knob::kMaxAngle);

  // Dragging down turns it left again.
  drag(&knob, {20, 20}, {{20, 120}});
  EXPECT_NEAR(knob.angle(), ui::Knob::kMaxAngle - 1.0, 1e-12);
}

TEST(KnobTest, FollowsTheValueOnlyWhenItChanges) {
  ui::Knob knob(40);
  knob.setValue(-0.5);
  EXPECT_DOUBLE_EQ(knob.angle(), -0.5 * ui::Knob::kMaxAngle);
  drag(&knob, {20, 20}, {{20, 10}});  // the user turns it; the state has not answered
  const double turned = knob.angle();
  knob.setValue(-0.5);  // the same value again leaves the user's angle alone
  EXPECT_DOUBLE_EQ(knob.angle(), turned);
  knob.setValue(0.0);
  EXPECT_DOUBLE_EQ(knob.angle(), 0.0);
}

// Waits for a meter's 150 ms glide to end.
void settle(const LevelMeter& meter) {
  QTRY_COMPARE_WITH_TIMEOUT(meter.displayed(), meter.level(), 2000);
}

TEST(LevelMeterTest, BarHeightAndColourFollowTheLevel) {
  struct Case {
    double level;
    double fraction;
    QColor colour;
    bool masterGlows;
  };
  const Case cases[] = {
      {0.6, 0.5, ui::theme::kGreen, false},    {0.7, 0.7 / 1.2, ui::theme::kGreen, false},
      {0.75, 0.625, ui::theme::kAmber, false}, {0.85, 0.85 / 1.2, ui::theme::kAmber, true},
      {0.9, 0.75, ui::theme::kAmber, true},    {1.5, 1.0, ui::theme::kDeepOrange, true},
      {-0.2, 0.0, ui::theme::kGreen, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_DOUBLE_EQ(LevelMeter::barFraction(c.level), c.fraction);
    EXPECT_EQ(LevelMeter::barColour(c.level), c.colour);
    EXPECT_EQ(ui::MasterMeter().glowsAt(c.level), c.masterGlows);
    EXPECT_FALSE(ui::TrackMeter().glowsAt(c.level));
  }
}

// The drawn bar: its top sits at the level's share of the column, in its colour.
TEST(LevelMeterTest, DrawsTheBarAfterTheGlide) {
  ui::TrackMeter meter;
  meter.resize(meter.width(), 242);
  meter.show();
  meter.setLevel(0.6);
  EXPECT_LT(meter.displayed(), 0.6);  // it glides, it does not jump
  settle(meter);
  const QImage image = meter.grab().toImage();
  const QRectF col = meter.column();
  const int x = static_cast<int>(col.center().x()) + 1;
  const int barTop = static_cast<int>(col.bottom() - 1 - (col.height() - 2) * 0.5);
  EXPECT_EQ(image.pixelColor(x, barTop + 4), ui::theme::kGreen);
  EXPECT_NE(image.pixelColor(x, barTop - 4), ui::theme::kGreen);

  meter.setLevel(0.0);  // playback stopped: the bar glides down within 150 ms
  settle(meter);
  EXPECT_EQ(meter.displayed(), 0.0);
}

TEST(MasterChannelStripTest, ShowsTheVolumeCutToAWholePercent) {
  const std::pair<double, const char*> cases[] = {{1.0, "100%"}, {0.5, "50%"}, {0.999, "99%"}, {0.0, "0%"}};
  ui::MasterChannelStrip strip;
  for (const auto& [volume, text] : cases) {
    strip.setVolume(volume);
    EXPECT_EQ(strip.footerText(), QString::fromUtf8(text));
  }
}

TEST(MasterChannelStripTest, GlowsAboveFourFifths) {
  ui::MasterChannelStrip strip;
  strip.resize(110, 500);
  strip.show();
  auto* meter = strip.meter();
  meter->setLevel(0.85);
  settle(*meter);
  const QImage glowing = meter->grab().toImage();
  meter->setLevel(0.75);
  settle(*meter);
  const QImage plain = meter->grab().toImage();
  // Beside the column, level with the bar, the glow tints the background.
  const int y = meter->height() - 30;
  const int x = static_cast<int>(meter->column().left()) - 2;
  EXPECT_NE(glowing.pixelColor(x, y), plain.pixelColor(x, y));
  EXPECT_EQ(glowing.pixelColor(static_cast<int>(meter->column().center().x()) + 1, y), ui::theme::kAmber);
}

}  // namespace
}  // namespace ostinel::testing

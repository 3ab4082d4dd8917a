/*
 * Builds the metronome column: a framed box of choice rows, mode buttons, two sliders, a tap
 * button, a beat light and an input meter, with a PlaybackTimer below it. Every control writes
 * through mixer_.project() and keeps no value of its own. setState redraws the selections, slider
 * positions and texts from the store's snapshot, and the constructor calls it once so the panel
 * starts in step. The timer gets its callbacks at construction: messages go to the toast, a full
 * disk stops a running take, and the song position comes from the transport.
 */
#include "ui/metronome_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "base/async.h"
#include "mixer/mixer_notifier.h"
#include "ui/beat_light_p.h"
#include "ui/dialog_kit_p.h"
#include "ui/metronome_slider_p.h"
#include "ui/mode_buttons_p.h"
#include "ui/playback_timer_p.h"
#include "ui/strip_frame_p.h"
#include "ui/tap_series_p.h"
#include "ui/theme_p.h"
#include "ui/toast_p.h"
#include "ui/value_slider_p.h"
#include "ui/volume_meter_p.h"

namespace ostinel {

using namespace ui;

namespace {

// The panel's box, framed like the strips.
class PanelBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Paints only the shared strip frame; the child controls draw themselves on top of it.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintStripFrame(p, rect(), theme::kEdge, QColor());
  }
};

// Makes a bold, letter-spaced caption at the given pixel size and colour. The transparent
// background lets the framed box show through behind the text.
QLabel* caption(const QString& text, int pixelSize, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setBold(true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::css(colour)));
  return label;
}

// Counts the record-armed tracks but never reports fewer than one. For example, three unarmed
// tracks give 1, not 0. The result goes to the timer's setInputs together with the play and record
// flags.
int recordingTrackCount(const std::vector<Track>& tracks) {
  int armed = 0;
  for (const Track& t : tracks) armed += t.isRecArmed ? 1 : 0;
  return armed > 0 ? armed : 1;
}

}  // namespace

MetronomePanel::MetronomePanel(MixerNotifier& mixer, Scheduler& clock, FreeSpace& freeSpace, Toast* toast,
                               QWidget* parent)
    : QWidget(parent), mixer_(mixer), clock_(clock), taps_(std::make_unique<TapSeries>()) {
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildBox());
  // The timer is made after the box so it sits below it in the column. It must exist before the
  // setState call at the end, which feeds it.
  timer_ = new PlaybackTimer(clock, freeSpace, mixer_.takes().takeBytesPerSecond(),
                             {.showMessage =
                                  [toast](const QString& text, Millis duration, ToastStyle style) {
                                    // The toast pointer may be null; messages are then dropped.
                                    if (toast) toast->showMessage(text, duration, style);
                                  },
                              .diskFull = [this] { onDiskFull(); },
                              .songFrame = [this] { return mixer_.transport().songFrameNow(); }},
                             this);
  static_assert(PlaybackTimer::kSampleRate == dsp::kMixRate, "the song's frames are the mix's");
  column->addWidget(timer_);
  column->addStretch();
  // Shows the store's current state at once, so the controls are right before any change is
  // reported.
  setState(mixer_.store().state());
}

MetronomePanel::~MetronomePanel() = default;

QWidget* MetronomePanel::buildBox() {
  auto* box = new PanelBox(this);
  auto* c = new QVBoxLayout(box);
  c->setContentsMargins(12, 12, 12, 10);
  c->setSpacing(8);

  // Adds an optional caption and one row of small buttons, one per (value, text) pair. Each click
  // calls the given Project setter with its value. The button is stored under that value so
  // setState can light the one that matches the state; a value listed twice keeps only its last
  // button.
  auto choiceRow = [&](const QString& label, const std::vector<std::pair<int, QString>>& choices,
                       std::map<int, SmallModeButton*>& buttons, void (Project::*set)(int)) {
    if (!label.isEmpty()) c->addWidget(caption(label, 10, theme::kDimText, box));
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    for (const auto& [value, text] : choices) {
      auto* b = new SmallModeButton(text, box);
      connect(b, &QAbstractButton::clicked, this,
              [this, set, value = value] { (mixer_.project().*set)(value); });
      buttons[value] = b;
      row->addWidget(b);
    }
    c->addLayout(row);
  };
  // Beat value 0 stands for OFF. The captionless row that follows sets bars instead, and setState
  // treats the two rows as alternatives.
  choiceRow(QStringLiteral("COUNT IN"), {{0, QStringLiteral("OFF")}, {2, "2"}, {3, "3"}, {4, "4"}}, countIn_,
            &Project::setCountInBeats);
  choiceRow({}, {{1, QStringLiteral("1 BAR")}, {2, QStringLiteral("2 BARS")}}, countInBars_,
            &Project::setCountInBars);
  choiceRow(QStringLiteral("BAR"), {{1, "1/1"}, {2, "2/4"}, {3, "3/4"}, {4, "4/4"}, {6, "6/8"}}, bar_,
            &Project::setBeatsPerBar);

  auto* divider = new QFrame(box);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::kEdge)));
  c->addWidget(divider);
  c->addWidget(caption(QStringLiteral("METRONOM"), 13, theme::kText, box), 0, Qt::AlignHCenter);

  auto* modeRow = new QHBoxLayout;
  modeRow->setSpacing(6);
  modeRow->addStretch();
  // Each mode with its label and colour; the buttons are keyed by mode in modes_ for setState.
  const std::tuple<MetronomeMode, QString, QColor> modes[] = {
      {MetronomeMode::disabled, QStringLiteral("OFF"), theme::kRed},
      {MetronomeMode::audio, QStringLiteral("AUDIO"), theme::kGreen},
      {MetronomeMode::visual, QStringLiteral("VISUAL"), theme::kLightBlueAccent}};
  for (const auto& [mode, text, colour] : modes) {
    auto* b = new ModeButton(text, colour, box);
    connect(b, &QAbstractButton::clicked, this,
            [this, mode = mode] { mixer_.project().setMetronomeMode(mode); });
    modes_[mode] = b;
    modeRow->addWidget(b);
  }
  modeRow->addStretch();
  c->addLayout(modeRow);

  volume_ = new MetronomeSlider(QStringLiteral("VOLUME"), 0.0, 1.0, false, box);
  connect(volume_, &MetronomeSlider::changed, this,
          [this](double v) { mixer_.project().setMetronomeVolume(v); });
  c->addWidget(volume_);
  tempo_ = new MetronomeSlider(QStringLiteral("TEMPO"), 30.0, 300.0, true, box);
  connect(tempo_, &MetronomeSlider::changed, this,
          [this](double v) { mixer_.project().setBpm(static_cast<int>(std::lround(v))); });
  connect(tempo_, &MetronomeSlider::boxTapped, this,
          [this] { emit tempoDialogRequested(mixer_.store().state().bpm); });
  c->addWidget(tempo_);
  // Letting go of either slider ends the store's gesture, the same call the master fader's
  // gestureEnded makes.
  for (MetronomeSlider* s : {volume_, tempo_})
    connect(s->slider(), &QSlider::sliderReleased, &mixer_.store(), &MixerStore::endGesture);

  auto* tap = actionButton(QStringLiteral("Set Tempo (Space)"), theme::kAmber, true);
  connect(tap, &QPushButton::clicked, this, &MetronomePanel::handleTap);
  // Kept as a plain button for tapButton().
  tap_ = tap;
  c->addWidget(tap);

  beatLight_ = new BeatLight(mixer_.metronome(), box);
  c->addWidget(beatLight_);

  // The level keeps its room while hidden, so the box does not jump when a take starts.
  auto* levelArea = new QWidget(box);
  levelArea->setFixedHeight(30);
  auto* levelLayout = new QVBoxLayout(levelArea);
  levelLayout->setContentsMargins(0, 0, 0, 0);
  meter_ = new VolumeMeter(levelArea);
  levelLayout->addWidget(meter_);
  c->addWidget(levelArea);
  return box;
}

void MetronomePanel::setState(const MixerState& state) {
  for (const auto& [value, button] : countIn_)
    button->setSelected(state.countInBars == 0 && value == state.countInBeats);
  for (const auto& [value, button] : countInBars_) button->setSelected(value == state.countInBars);
  for (const auto& [value, button] : bar_) button->setSelected(value == state.beatsPerBar);
  for (const auto& [mode, button] : modes_) button->setSelected(mode == state.metronomeMode);
  // The volume text is a rounded percentage. For example, 0.756 becomes lround(75.6) = 76, which
  // shows "76%".
  volume_->setValue(state.metronomeVolume, QString::number(std::lround(state.metronomeVolume * 100)) + '%');
  tempo_->setValue(state.bpm, QString::number(state.bpm) + QStringLiteral(" BPM"));
  // The light is idle unless the mode is visual or a count-in runs.
  const bool idle = state.metronomeMode != MetronomeMode::visual && !state.isCountInActive;
  beatLight_->setMode(idle, state.isCountInActive);
  // Only the meter hides; its fixed-height area keeps the room.
  meter_->setVisible(state.isRecording);
  timer_->setSong(state.bpm, state.beatsPerBar);
  // The timer gets the tempo, the bar length, the transport flags and the number of tracks a take
  // writes.
  timer_->setInputs(state.isPlaying, state.isRecording, recordingTrackCount(state.tracks));
}

void MetronomePanel::setLevels(const MeterLevels& levels) {
  meter_->setLevel(levels.input);
}

void MetronomePanel::handleTap() {
  // TapSeries returns an interval from the tap times. No interval, or one that is not positive,
  // leaves the tempo as it is.
  const std::optional<double> interval = taps_->tap(clock_.now());
  // Not clamped: a fast series may set a tempo above the slider's range.
  if (interval && *interval > 0)
    mixer_.project().setBpm(static_cast<int>(std::lround(TapSeries::tempoOf(*interval))));
}

void MetronomePanel::onDiskFull() {
  // The stop's task is started and not awaited. A full disk while only playing changes nothing.
  if (mixer_.store().state().isRecording) async::detach(mixer_.transport().stop());
}

}  // namespace ostinel

/*
 * Builds the tone generator page and drives its tuner service from three pieces of state:
 * `index_`, `playing_` and `volume_`. Every input path (string buttons, the play button, keys,
 * swipes and the slider) changes that state, and refresh() pushes it to the labels and controls.
 * Calls to start or stop the tone are handed to async::detach, so the page does not wait for them.
 * During a drag, pointer samples in `drag_`, timed by `dragClock_`, give the swipe's direction
 * over its last moments. A hide that is not spontaneous silences the tone, and destruction stops
 * it.
 */
#include "ui/tone_generator_tab_p.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/async.h"
#include "base/number_format.h"
#include "ui/dialog_kit_p.h"
#include "ui/glow_label_p.h"
#include "ui/symbols_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

constexpr int kVelocityWindowMs = 100;  // the drag's velocity is taken over its last moments
constexpr qreal kStillPx = 2.0;         // less movement than this in that time: no velocity

const QColor kLightBlue = theme::kLightBlueAccent;

// One string of the row: light blue with a white ring and a black label when current,
// dark grey with a dimmed label otherwise.
class StringButton : public QAbstractButton {
 public:
  // Buttons take no focus, so arrow keys and Space stay with the page.
  explicit StringButton(const QString& name) {
    setText(name);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(52, 52);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4-pixel inset leaves room around the face for the glow ring.
    const QRectF face = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (isChecked()) {
      QPainterPath ring;
      ring.addEllipse(face);
      theme::paintGlow(p, ring, kLightBlue, 3);
    }
    p.setPen(isChecked() ? QPen(Qt::white, 2.5) : QPen(theme::withAlpha(Qt::black, 160), 1.0));
    p.setBrush(isChecked() ? kLightBlue : theme::kGrey);
    p.drawEllipse(face);
    QFont f = font();
    f.setPixelSize(17);
    f.setBold(true);
    p.setFont(f);
    p.setPen(isChecked() ? QColor(Qt::black) : theme::kDimText);
    p.drawText(face, Qt::AlignCenter, text());
  }
};

// The large round play control: a light-blue play symbol, or a red stop symbol while playing.
class PlayButton : public QAbstractButton {
 public:
  PlayButton() {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Play Tone (Space)"));
    setAccessibleName(QStringLiteral("Play Tone (Space)"));
    setFixedSize(84, 84);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = isChecked() ? theme::kRedAccent : kLightBlue;
    const QRectF face = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(QPen(colour, 2.5));
    p.setBrush(theme::withAlpha(colour, isDown() ? 60 : 28));
    p.drawEllipse(face);
    // The symbol is inset by 26% of the face on each side.
    const QRectF symbol =
        face.adjusted(face.width() * 0.26, face.height() * 0.26, -face.width() * 0.26, -face.height() * 0.26);
    if (isChecked()) {
      symbols::paintStop(p, symbol, colour);
    } else {
      symbols::paintPlay(p, symbol.translated(face.width() * 0.03, 0), colour);
    }
  }
};

class SpeakerIcon : public QWidget {
 public:
  // `louder_` chooses which speaker symbol is drawn.
  explicit SpeakerIcon(bool louder) : louder_(louder) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    symbols::paintSpeaker(p, QRectF(rect()), theme::kDimText, louder_);
  }

 private:
  bool louder_;
};

// A key in an outlined box with what it does below.
QWidget* keyHint(const QString& keys, const QString& description) {
  auto* hint = new QWidget;
  auto* column = new QVBoxLayout(hint);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* box = textLabel(keys, 12, theme::kDimText);
  // The border is appended to the label's existing style sheet, which keeps its colour and size.
  box->setStyleSheet(
      box->styleSheet() +
      QStringLiteral(" border: 1px solid %1; border-radius: 4px; padding: 3px 8px;").arg(theme::css(theme::withAlpha(Qt::white, 80))));
  column->addWidget(box, 0, Qt::AlignHCenter);
  column->addWidget(textLabel(description, 11, theme::withAlpha(Qt::white, 110)), 0, Qt::AlignHCenter);
  return hint;
}

}  // namespace

ToneGeneratorTab::ToneGeneratorTab(audio::TonePlayer& player, std::function<void()> closeDialog,
                                   QWidget* parent)
    : DialogPage(parent), service_(player), closeDialog_(std::move(closeDialog)) {
  // Strong focus lets the page receive the keys it handles.
  setFocusPolicy(Qt::StrongFocus);
  // The service gets the starting volume before any tone is played.
  service_.setVolume(volume_);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 16, 0, 8);
  column->setSpacing(10);
  note_ = new GlowLabel(72, this);
  column->addWidget(note_);
  frequency_ = textLabel(QString(), 18, theme::kDimText);
  column->addWidget(frequency_);
  column->addSpacing(8);
  column->addWidget(buildStringRow());
  column->addSpacing(8);
  auto* play = new PlayButton;
  play_ = play;
  connect(play_, &QAbstractButton::clicked, this, [this] { toggleTone(); });
  column->addWidget(play_, 0, Qt::AlignHCenter);
  column->addWidget(buildVolumeRow());
  column->addStretch();
  auto* divider = new QWidget;
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::withAlpha(Qt::white, 30))));
  column->addWidget(divider);
  column->addWidget(buildKeyHints());
  // Called once after every control exists, since refresh uses all of them.
  refresh();
}

ToneGeneratorTab::~ToneGeneratorTab() {
  // The page does not wait for the tone to stop.
  async::detach(service_.stopTone());
}

QWidget* ToneGeneratorTab::buildStringRow() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addStretch();
  for (int i = 0; i < static_cast<int>(kStrings.size()); ++i) {
    auto* button = new StringButton(QString::fromLatin1(kStrings[static_cast<std::size_t>(i)].name));
    // Each button captures its own index, so a click selects that string.
    connect(button, &QAbstractButton::clicked, this, [this, i] { changeNote(i); });
    strings_.push_back(button);
    layout->addWidget(button);
  }
  layout->addStretch();
  return row;
}

QWidget* ToneGeneratorTab::buildVolumeRow() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 0, 24, 0);
  column->setSpacing(2);
  column->addWidget(textLabel(QStringLiteral("Volume"), 12, theme::kDimText));
  auto* row = new QHBoxLayout;
  row->addWidget(new SpeakerIcon(false));
  slider_ = new QSlider(Qt::Horizontal);
  slider_->setRange(0, 100);
  slider_->setFocusPolicy(Qt::NoFocus);
  slider_->setStyleSheet(
      QStringLiteral(
          "QSlider::groove:horizontal { height: 4px; background: %2; border-radius: 2px; }"
          "QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
          "QSlider::handle:horizontal { background: %1; width: 16px; margin: -6px 0; border-radius: 8px; }")
          .arg(kLightBlue.name(), theme::css(theme::withAlpha(Qt::white, 40))));
  // The slider's 0..100 range maps to a volume of 0..1.
  connect(slider_, &QSlider::valueChanged, this, [this](int value) { setVolume(value / 100.0); });
  row->addWidget(slider_, 1);
  row->addWidget(new SpeakerIcon(true));
  column->addLayout(row);
  return box;
}

QWidget* ToneGeneratorTab::buildKeyHints() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 6, 0, 0);
  layout->addStretch();
  layout->addWidget(keyHint(QStringLiteral("Swipe / Arrows"), QStringLiteral("Change String")));
  layout->addSpacing(40);
  layout->addWidget(keyHint(QStringLiteral("Tap / Space"), QStringLiteral("Play")));
  layout->addStretch();
  return row;
}

QString ToneGeneratorTab::frequencyText(double frequency) {
  return QString::fromStdString(formatReal(frequency)) + QStringLiteral(" Hz");
}

void ToneGeneratorTab::refresh() {
  const GuitarString& string = kStrings[static_cast<std::size_t>(index_)];
  note_->setText(QString::fromLatin1(string.name));
  note_->setColour(playing_ ? kLightBlue : theme::withAlpha(Qt::white, 97));
  note_->setGlow(playing_ ? std::optional<QColor>(kLightBlue) : std::nullopt);
  frequency_->setText(frequencyText(string.frequency));
  // Exactly the current string's button ends up checked.
  for (std::size_t i = 0; i < strings_.size(); ++i) strings_[i]->setChecked(static_cast<int>(i) == index_);
  play_->setChecked(playing_);
  // Signals are blocked so setting the slider does not call setVolume again through valueChanged.
  const QSignalBlocker quiet(slider_);
  slider_->setValue(static_cast<int>(std::lround(volume_ * 100.0)));
}

void ToneGeneratorTab::changeNote(int index) {
  const int count = static_cast<int>(kStrings.size());
  // The index wraps in both directions; with 6 strings, -1 becomes 5 and 6 becomes 0.
  index_ = ((index % count) + count) % count;
  refresh();
  // While a tone plays, the new string's frequency is played straight away, with no stop in
  // between.
  if (playing_) async::detach(service_.playTone(kStrings[static_cast<std::size_t>(index_)].frequency));
}

void ToneGeneratorTab::togglePlay() {
  // Flips the state before calling the service; toggleTone does the same in the other order, and
  // both end in the same state.
  playing_ = !playing_;
  refresh();
  if (playing_) {
    async::detach(service_.playTone(kStrings[static_cast<std::size_t>(index_)].frequency));
  } else {
    async::detach(service_.stopTone());
  }
}

void ToneGeneratorTab::toggleTone() {
  if (playing_) {
    async::detach(service_.stopTone());
  } else {
    async::detach(service_.playTone(kStrings[static_cast<std::size_t>(index_)].frequency));
  }
  playing_ = !playing_;
  refresh();
}

void ToneGeneratorTab::adjustVolume(double delta) {
  setVolume(volume_ + delta);
  // refresh moves the slider to the new value; a volume set from the slider itself does not
  // refresh.
  refresh();
}

void ToneGeneratorTab::setVolume(double volume) {
  // The volume is clamped, so 0.95 plus a tenth gives 1.0.
  volume_ = std::clamp(volume, 0.0, 1.0);
  service_.setVolume(volume_);
}

void ToneGeneratorTab::silence() {
  // Does nothing when already quiet, so no extra stop is sent.
  if (!playing_) return;
  playing_ = false;
  async::detach(service_.stopTone());
  refresh();
}

void ToneGeneratorTab::keyPressEvent(QKeyEvent* event) {
  // A page that is not shown may still hold the focus for a moment; it acts on nothing.
  if (event->isAutoRepeat() || !isVisible()) {
    // Ignored keys, including held-down repeats, pass on to the parent.
    event->ignore();
    return;
  }
  switch (event->key()) {
    case Qt::Key_Space: togglePlay(); break;
    case Qt::Key_Up: adjustVolume(0.1); break;
    case Qt::Key_Down: adjustVolume(-0.1); break;
    case Qt::Key_Right: changeNote(index_ + 1); break;
    case Qt::Key_Left: changeNote(index_ - 1); break;
    case Qt::Key_Escape: closeDialog_(); break;
    // Keys not handled here, such as Tab, are ignored so they propagate.
    default: event->ignore(); return;
  }
  event->accept();
}

void ToneGeneratorTab::mousePressEvent(QMouseEvent* event) {
  dragClock_.start();
  // The drag starts with the press point at time 0.
  drag_ = {{0, event->position().x()}};
  pressAt_ = event->position();
  event->accept();
}

void ToneGeneratorTab::mouseMoveEvent(QMouseEvent* event) {
  // Moves without a recorded press are dropped.
  if (drag_.empty()) return;
  drag_.push_back({dragClock_.elapsed(), event->position().x()});
}

// A swipe to the right (positive velocity) is the previous string, to the left the next.
void ToneGeneratorTab::mouseReleaseEvent(QMouseEvent* event) {
  if (drag_.empty()) return;
  const qint64 now = dragClock_.elapsed();
  const QPointF travel = event->position() - pressAt_;
  // The velocity window starts at the first sample taken within the last kVelocityWindowMs; if
  // none is that recent, dx is 0 and no swipe happens.
  auto from = std::find_if(drag_.begin(), drag_.end(),
                           [now](const DragPoint& d) { return now - d.ms <= kVelocityWindowMs; });
  const qreal dx = event->position().x() - (from == drag_.end() ? event->position().x() : from->x);
  drag_.clear();
  // For example, a press at x 100 followed by moves to x 130 at 50 ms and x 200 at 150 ms, then a
  // release at x 210 at 180 ms, measures dx from the 150 ms sample: 10 pixels to the right, so the
  // previous string is selected if the travel was mostly horizontal.
  if (std::abs(travel.x()) <= std::abs(travel.y()) || std::abs(dx) < kStillPx)
    return;  // not a horizontal swipe
  changeNote(dx > 0 ? index_ - 1 : index_ + 1);
}

void ToneGeneratorTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only shows made by the program take the focus; spontaneous ones come from the window system.
  if (!event->spontaneous()) setFocus(Qt::OtherFocusReason);
}

void ToneGeneratorTab::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hides from the window system, which are spontaneous, leave the tone playing.
  if (!event->spontaneous()) silence();
}

}  // namespace ostinel::ui

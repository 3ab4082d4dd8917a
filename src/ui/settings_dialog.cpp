/*
 * Builds the audio settings panel inside a modal overlay and keeps its device lists in step with
 * the system. showSettingsDialog assembles the overlay, places a SettingsDialog in it, opens it
 * and then starts loadDevices. loadDevices awaits the output and input listings, stores them with
 * the selections in use, and calls showLists to rebuild both combo boxes. Choosing an output
 * switches it on the playback service through a coroutine, while choosing an input stores it in
 * the takes at once; releasing the latency slider stores the offset. Each coroutine holds the
 * dialog through a QPointer and checks it after every await, since the dialog can be deleted
 * meanwhile.
 */
#include "ui/settings_dialog_p.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/playback.h"
#include "base/async.h"
#include "mixer/mixer_notifier.h"
#include "ui/audio_system_rows_p.h"
#include "ui/calibration_flow_p.h"
#include "ui/dialog_kit_p.h"
#include "ui/icon_button_p.h"
#include "ui/modal_overlay_p.h"
#include "ui/spinner_p.h"
#include "ui/theme_p.h"
#include "ui/toast_p.h"
#include "ui/value_slider_p.h"

namespace ostinel::ui {
namespace {

// How long the toast announcing a changed input or output device stays up: two seconds.
constexpr std::chrono::milliseconds kDeviceMessage{2000};
constexpr int kListWidth = 420;
// The list is 420 pixels wide, so 80 pixels are left for the 16-pixel icon, the 10-pixel padding
// on each side and the 24-pixel drop-down.
constexpr int kNameWidth = 340;  // beyond it a name ends in an ellipsis

// Draws a five-pointed amber star from ten vertices that alternate between radius 14 and 6, each
// 36 degrees on from the last. It starts straight up: vertex 0 lies at (16, 3) and vertex 1 at
// about (19.5, 12.1), around a centre one pixel below the middle. showLists puts it on the output
// marked as default.
QIcon starIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath star;
  for (int i = 0; i < 10; ++i) {
    const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const double r = i % 2 == 0 ? 14.0 : 6.0;
    const QPointF point(16 + r * std::cos(a), 17 + r * std::sin(a));
    // The first vertex opens the path and each later one extends it; closeSubpath then joins the
    // tenth vertex back to the first.
    i == 0 ? star.moveTo(point) : star.lineTo(point);
  }
  star.closeSubpath();
  p.fillPath(star, theme::kAmber);
  return QIcon(pixmap);
}

// A microphone: a filled capsule above a cupped holder, a stem and a foot, all in one colour.
// showLists draws it green for listed inputs and grey for the missing one.
QIcon microphoneIcon(const QColor& colour) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(11, 3, 10, 17), 5, 5);
  p.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock, so 200 to
  // 340 degrees is the lower part of the ellipse, cupping the capsule.
  p.drawArc(QRectF(7, 8, 18, 16), 200 * 16, 140 * 16);
  p.drawLine(QPointF(16, 24), QPointF(16, 29));
  p.drawLine(QPointF(11, 29), QPointF(21, 29));
  return QIcon(pixmap);
}

// Prefixes a circled i to the text and adds a bordered, padded panel look. The rule is appended to
// bodyLabel's own style sheet so that sheet's rules still apply.
QLabel* infoBox(const QString& text) {
  auto* box = bodyLabel(QStringLiteral("\u24D8  ") + text);
  box->setStyleSheet(
      box->styleSheet() +
      QStringLiteral("QLabel { border: 1px solid %1; border-radius: 6px; padding: 10px 12px;"
                     " background: %2; }")
          .arg(theme::css(theme::kControlEdge), theme::css(theme::kPanelTop)));
  return box;
}

// One look shared by both device lists. Each item's data holds the device id: an int for outputs
// and a string for inputs.
QComboBox* deviceList() {
  auto* list = new QComboBox;
  list->setFixedWidth(kListWidth);
  list->setIconSize(QSize(16, 16));
  list->setFocusPolicy(Qt::NoFocus);
  list->setCursor(Qt::PointingHandCursor);
  list->setView(new QListView);  // so the style sheet reaches the items
  list->setStyleSheet(QStringLiteral(
                          "QComboBox { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                          " padding: 7px 10px; font-size: 14px; }"
                          "QComboBox:hover { border-color: %4; }"
                          "QComboBox::drop-down { border: none; width: 24px; }"
                          "QComboBox QAbstractItemView { color: %1; background: %2; border: 1px solid %3;"
                          " selection-background-color: %5; outline: none; }"
                          "QComboBox QAbstractItemView::item { padding: 6px 8px; }")
                          .arg(theme::css(theme::kText), theme::css(theme::kPanelTop), theme::css(theme::kControlEdge),
                               theme::css(theme::kAmber), theme::css(theme::withAlpha(theme::kAmber, 60))));
  return list;
}

// Cuts a long name at kNameWidth pixels with a trailing ellipsis; showLists puts the full name in
// the item's tooltip.
QString elided(const QComboBox* list, const QString& text) {
  return list->fontMetrics().elidedText(text, Qt::ElideRight, kNameWidth);
}

// A dim section heading; the 8-pixel top margin sets it apart from the section above.
QLabel* heading(const QString& text) {
  auto* label = titleLabel(text, 14, theme::kDimText);
  label->setContentsMargins(0, 8, 0, 0);
  return label;
}

// An IconButton used only as a picture: mouse events pass through it, and the arrow cursor keeps
// it from looking clickable.
QWidget* settingsIcon() {
  auto* icon = new IconButton(IconButton::Symbol::settings, QString());
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  icon->setCursor(Qt::ArrowCursor);
  return icon;
}

// For example, 37 gives "37 ms"; the offset label and the slider's drag label both use it.
QString msText(int ms) {
  return QString::number(ms) + QStringLiteral(" ms");
}

}  // namespace

// Builds the sections top to bottom. showLists then runs with loading_ still true, so the output
// spinner shows. showOffset(0) stands until the first loadDevices reads the stored offset, and
// showSettingsDialog starts that call.
SettingsDialog::SettingsDialog(ModalOverlay* dialog, MixerNotifier& mixer, Toast* toast)
    : QWidget(dialog->panel()), dialog_(dialog), mixer_(mixer), playback_(mixer.playback()), toast_(toast) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(buildDeviceSection());
  systemRows_ = new AudioSystemRows(playback_, toast_, this);
  column->addWidget(systemRows_);
  column->addWidget(buildLatencySection());
  showLists();
  showOffset(0);
  // The lists follow the system's devices while the dialog is open, and the system in use
  // (another one lists other outputs).
  connect(&playback_, &audio::Playback::outputDevicesChanged, this, [this] {
    // The system rows are refreshed first, then the lists are reloaded without the spinner and
    // without resetting the offset.
    systemRows_->showState();
    async::detach(loadDevices(this, false));
  });
  connect(systemRows_, &AudioSystemRows::systemChanged, this, [this] { async::detach(loadDevices(this, false)); });
  connect(&mixer_.takes(), &Takes::inputDevicesChanged, this,
          [this] { async::detach(loadDevices(this, false)); });
}

QWidget* SettingsDialog::buildDeviceSection() {
  auto* section = new QWidget(this);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  column->addWidget(heading(QStringLiteral("Output Device (Playback)")));
  outputSpinner_ = new Spinner(32, 3.0, section);
  column->addWidget(outputSpinner_);
  outputInfo_ = infoBox(QStringLiteral("Using system default output"));
  column->addWidget(outputInfo_);
  outputList_ = deviceList();
  column->addWidget(outputList_);
  // activated fires only on a user's choice, not on the setCurrentIndex calls in showLists.
  connect(outputList_, &QComboBox::activated, this, [this](int index) {
    async::detach(changeOutputDevice(this, outputList_->itemData(index).toInt()));
  });

  // The input part has no spinner: its info box shows whenever inputs_ is empty, including while
  // loading.
  column->addWidget(heading(QStringLiteral("Input Device (Recording)")));
  inputInfo_ = infoBox(QStringLiteral("Using system default microphone"));
  column->addWidget(inputInfo_);
  inputList_ = deviceList();
  column->addWidget(inputList_);
  connect(inputList_, &QComboBox::activated, this,
          [this](int index) { changeInputDevice(inputList_->itemData(index).toString()); });
  return section;
}

QWidget* SettingsDialog::buildLatencySection() {
  auto* section = new QWidget(this);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(heading(QStringLiteral("Latency Compensation (Loopback)")));

  auto* box = new QFrame(section);
  box->setObjectName(QStringLiteral("latencyBox"));
  box->setStyleSheet(
      QStringLiteral("QFrame#latencyBox { border: 1px solid %1; border-radius: 8px;"
                     " background: %2; }")
          .arg(theme::css(theme::kControlEdge), theme::css(theme::kInset)));
  auto* inner = new QVBoxLayout(box);
  inner->setContentsMargins(14, 10, 14, 12);
  auto* row = new QHBoxLayout;
  row->addWidget(bodyLabel(QStringLiteral("Offset:"), false));
  row->addStretch();
  calibrate_ = actionButton(QStringLiteral("CALIBRATE"), theme::kAmber, true);
  calibrate_->setStyleSheet(calibrate_->styleSheet() +
                            QStringLiteral("QPushButton { padding: 3px 10px; font-size: 11px; }"));
  connect(calibrate_, &QPushButton::clicked, this,
          [this] { async::detach(runCalibration(dialog_, this, mixer_, toast_)); });
  row->addWidget(calibrate_);
  // Hidden until setCalibrating(true) swaps it in for the CALIBRATE button.
  calibrateSpinner_ = new Spinner(22, 2.5, box);
  calibrateSpinner_->hide();
  row->addWidget(calibrateSpinner_);
  row->addSpacing(10);
  offsetLabel_ = titleLabel(QString(), 16, theme::kAmber);
  row->addWidget(offsetLabel_);
  inner->addLayout(row);

  slider_ = new ValueSlider(0, kMaxOffsetMs, kMaxOffsetMs / 5, box);
  slider_->setFixedHeight(44);  // room above the thumb for the value while dragging
  // The bubble shows shownOffset_, which the moved handler keeps rounded, so the bubble and the
  // label always agree.
  slider_->setDragLabel([this](double) { return msText(shownOffset_); });
  // Whole milliseconds only: 37.6 shows as 38 ms.
  connect(slider_, &ValueSlider::moved, this,
          [this](double v) { showOffset(static_cast<int>(std::lround(v))); });
  // Only the released value is applied: dragging changes the dialog alone.
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    // The stored value is read from the slider, rounded the same way as the label, and the store
    // runs as a detached task.
    async::detach(
        mixer_.takes().setGlobalLatencyCorrection(static_cast<int>(std::lround(slider_->realValue()))));
  });
  inner->addWidget(slider_);
  auto* caption =
      bodyLabel(QStringLiteral("Adjusts timing of recorded tracks to compensate for system audio latency."));
  QFont small = caption->font();
  small.setPixelSize(12);
  caption->setFont(small);
  inner->addWidget(caption);
  column->addWidget(box);
  return section;
}

// The coroutines check this after each await, so a result that arrives after Close does not update
// a closed overlay.
bool SettingsDialog::isOpen() const {
  return !dialog_->isClosed();
}

// Swaps the CALIBRATE button for the small spinner in the same row, and back again.
void SettingsDialog::setCalibrating(bool calibrating) {
  calibrating_ = calibrating;
  calibrate_->setVisible(!calibrating);
  calibrateSpinner_->setVisible(calibrating);
}

// An offset beyond the slider's range (a calibration can measure one) is written in full;
// the slider rests at its end.
void SettingsDialog::showOffset(int ms) {
  // shownOffset_ also feeds the slider's drag label.
  shownOffset_ = ms;
  offsetLabel_->setText(msText(ms));
  slider_->setRealValue(ms);
}

// Rebuilds both combo boxes from outputs_ and inputs_. The output part has three states: the
// spinner while loading, the info box when nothing is listed, otherwise the list. The input part
// has two: the info box when empty, otherwise the list.
void SettingsDialog::showLists() {
  outputSpinner_->setVisible(loading_);
  outputInfo_->setVisible(!loading_ && outputs_.empty());
  outputList_->setVisible(!loading_ && !outputs_.empty());
  inputInfo_->setVisible(inputs_.empty());
  inputList_->setVisible(!inputs_.empty());

  // Blocks the list's signals while it is cleared and refilled, so the rebuild emits nothing to
  // listeners.
  const QSignalBlocker quietOutputs(outputList_);
  outputList_->clear();
  for (const audio::OutputDevice& device : outputs_) {
    outputList_->addItem(device.isDefault ? starIcon() : QIcon(), elided(outputList_, device.name),
                         device.id);
    outputList_->setItemData(outputList_->count() - 1, device.name, Qt::ToolTipRole);
  }
  // findData gives -1 when the selected id is not among the items; max picks index 0 instead,
  // which after a load is the System Default entry.
  outputList_->setCurrentIndex(std::max(0, outputList_->findData(selectedOutput_)));

  const QSignalBlocker quietInputs(inputList_);
  inputList_->clear();
  for (const AudioInputDevice& device : inputs_) {
    inputList_->addItem(microphoneIcon(theme::kGreen), elided(inputList_, device.label), device.id);
    inputList_->setItemData(inputList_->count() - 1, device.label, Qt::ToolTipRole);
  }
  // A stored input that is no longer listed is appended last, with a grey icon and red text, so
  // the choice in use stays visible and can still be chosen.
  if (missingInput_) {
    const QString label = missingInput_->label + QStringLiteral(" (missing)");
    inputList_->addItem(microphoneIcon(theme::kIconGrey), elided(inputList_, label), missingInput_->id);
    inputList_->setItemData(inputList_->count() - 1, QBrush(theme::kRedAccent), Qt::ForegroundRole);
  }
  inputList_->setCurrentIndex(std::max(0, inputList_->findData(selectedInput_)));
  // Centred again at its new size, without raising it over a dialog opened from it.
  QWidget* panel = dialog_->panel();
  panel->adjustSize();
  // Centred in the overlay: a 460 by 600 panel in a 1000 by 800 overlay lands at (270, 100).
  panel->move((dialog_->width() - panel->width()) / 2, (dialog_->height() - panel->height()) / 2);
}

QCoro::Task<> SettingsDialog::loadDevices(QPointer<SettingsDialog> self, bool initial) {
  // Only the first load shows the spinner; later reloads swap the lists in place.
  if (initial) {
    self->loading_ = true;
    self->showLists();
  }
  try {
    // The references are read before the first await; self is checked after each await because the
    // QPointer becomes null once the widget is deleted.
    audio::Playback& playback = self->playback_;
    MixerNotifier& mixer = self->mixer_;
    const std::vector<audio::OutputDevice> listedOutputs = co_await playback.listOutputDevices();
    if (!self) co_return;
    const std::vector<AudioInputDevice> listedInputs = co_await mixer.takes().listInputDevices();
    if (!self) co_return;
    const MixerState& state = mixer.store().state();
    // A System Default entry is put first, so the index-0 fallback in showLists lands on it.
    std::vector<audio::OutputDevice> outputs{{audio::OutputDevice::kSystemDefault, true, kSystemDefault}};
    outputs.insert(outputs.end(), listedOutputs.begin(), listedOutputs.end());
    std::vector<AudioInputDevice> inputs{{kDefaultInputId, kSystemDefault}};
    inputs.insert(inputs.end(), listedInputs.begin(), listedInputs.end());
    self->outputs_ = std::move(outputs);
    self->inputs_ = std::move(inputs);
    // If the output in use is not listed (for example, unplugged), the selection falls back to
    // System Default.
    const int inUse = playback.currentOutputDevice();
    const bool listed = std::any_of(self->outputs_.begin(), self->outputs_.end(),
                                    [&](const audio::OutputDevice& d) { return d.id == inUse; });
    self->selectedOutput_ = listed ? inUse : audio::OutputDevice::kSystemDefault;
    const std::optional<AudioInputDevice>& input = state.selectedInputDevice;
    self->selectedInput_ = input ? input->id : kDefaultInputId;
    // With no stored input, nothing is missing. A stored input absent from the fresh listing
    // becomes missingInput_, and selectedInput_ keeps its id so showLists selects the "(missing)"
    // entry.
    const bool inputListed =
        !input || std::any_of(listedInputs.begin(), listedInputs.end(),
                              [&](const AudioInputDevice& d) { return d.id == input->id; });
    self->missingInput_ = inputListed ? std::nullopt : input;
    // Only the first load takes the offset from the state, so a device change never overwrites a
    // value being dragged or calibrated.
    if (initial) self->showOffset(state.globalLatencyCorrection);
  } catch (...) {
    if (!self) co_return;  // a failed listing leaves both lists empty: the information boxes show
  }
  // Reached after success or a caught failure: loading ends either way and the lists are redrawn.
  if (!self) co_return;
  self->loading_ = false;
  self->showLists();
}

// The device is looked up before any await; an id no longer in outputs_ does nothing.
QCoro::Task<> SettingsDialog::changeOutputDevice(QPointer<SettingsDialog> self, int id) {
  const auto entry = std::find_if(self->outputs_.begin(), self->outputs_.end(),
                                  [&](const audio::OutputDevice& d) { return d.id == id; });
  if (entry == self->outputs_.end()) co_return;
  // Copied, because a reload during the await can replace outputs_.
  const audio::OutputDevice device = *entry;
  audio::Playback& playback = self->playback_;
  const bool changed = co_await playback.changeOutputDevice(device);
  // Stops if the dialog was deleted or closed while the switch was pending.
  if (!self || !self->isOpen()) co_return;
  if (!changed) {
    self->showLists();  // nothing changed: the list shows the output in use again
    co_return;
  }
  self->selectedOutput_ = id;
  self->showLists();
  // toast_ is a QPointer and may have gone null since the dialog opened.
  if (self->toast_) {
    self->toast_->showMessage(QStringLiteral("Output device changed to: ") + device.name, kDeviceMessage);
  }
}

// Applies at once, with no await. The default id clears the stored device instead of storing the
// default entry. Otherwise the id is looked up among the listed inputs and then the missing one,
// and an unknown id is ignored.
void SettingsDialog::changeInputDevice(const QString& id) {
  if (id == kDefaultInputId) {
    mixer_.takes().setInputDevice(std::nullopt);
    selectedInput_ = kDefaultInputId;
    if (toast_)
      toast_->showMessage(QStringLiteral("Input device changed to: ") + kSystemDefault, kDeviceMessage);
    return;
  }
  auto entry =
      std::find_if(inputs_.begin(), inputs_.end(), [&](const AudioInputDevice& d) { return d.id == id; });
  std::optional<AudioInputDevice> device;
  if (entry != inputs_.end()) device = *entry;
  // Choosing the missing entry stores that same device again.
  if (!device && missingInput_ && missingInput_->id == id) device = missingInput_;
  if (!device) return;
  mixer_.takes().setInputDevice(device);
  selectedInput_ = id;
  if (toast_)
    toast_->showMessage(QStringLiteral("Input device changed to: ") + device->label, kDeviceMessage);
}

// The overlay is opened before the devices are listed, so the spinner is seen while loadDevices
// runs detached. The function returns without waiting for the listing.
ModalOverlay* showSettingsDialog(QWidget* host, MixerNotifier& mixer, Toast* toast) {
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("Audio Settings"));
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  titleRow->addWidget(settingsIcon());
  titleRow->addWidget(titleLabel(QStringLiteral("Audio Settings")));
  titleRow->addStretch();
  dialog->content()->addLayout(titleRow);
  auto* content = new SettingsDialog(dialog, mixer, toast);
  dialog->content()->addWidget(content);
  auto* close = actionButton(QStringLiteral("Close"), theme::kAmber);
  // Close ends the overlay through finish, which isOpen then reports as closed.
  QObject::connect(close, &QPushButton::clicked, dialog, &ModalOverlay::finish);
  addActionRow(dialog, {close});
  dialog->open();
  async::detach(SettingsDialog::loadDevices(content, true));
  return dialog;
}

}  // namespace ostinel::ui

/*
 * Builds two rows of choice lists, one for the sound server API and one for the buffer size, on a
 * grid whose fourth column takes the spare width. A choice the user activates starts a detached
 * coroutine that asks the playback service to switch. The coroutine holds the widget only through
 * a QPointer, so a widget closed during the wait is left alone. When the service answers,
 * showState rereads the chosen system, the system in use and the buffer size, so the lists end up
 * showing what the service has rather than what was clicked. The outcome is reported through the
 * optional toast.
 */
#include "ui/audio_system_rows_p.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QSignalBlocker>
#include <chrono>

#include "audio/audio_settings.h"
#include "audio/playback.h"
#include "base/async.h"
#include "ui/dialog_kit_p.h"
#include "ui/theme_p.h"
#include "ui/toast_p.h"

namespace ostinel::ui {
namespace {

using audio::AudioIo;

constexpr std::chrono::milliseconds kMessage{2000};
constexpr int kListWidth = 220;

// The HexArgb name carries the alpha channel, so colours made with theme::withAlpha keep their
// transparency in the style sheet.
QString css(const QColor& colour) {
  return colour.name(QColor::HexArgb);
}

// Reached with Tab like the dialog's other controls; the arrow keys then choose, and the
// choice applies as a click does.
QComboBox* choiceList() {
  auto* list = new QComboBox;
  list->setFixedWidth(kListWidth);
  list->setFocusPolicy(Qt::StrongFocus);
  list->setCursor(Qt::PointingHandCursor);
  list->setView(new QListView);  // so the style sheet reaches the items
  list->setStyleSheet(
      QStringLiteral(
          "QComboBox { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
          " padding: 5px 10px; font-size: 14px; }"
          "QComboBox:hover, QComboBox:focus { border-color: %4; }"
          "QComboBox::drop-down { border: none; width: 24px; }"
          "QComboBox QAbstractItemView { color: %1; background: %2; border: 1px solid %3;"
          " selection-background-color: %5; outline: none; }"
          "QComboBox QAbstractItemView::item { padding: 6px 8px; }")
          .arg(css(theme::kText), css(theme::kPanelTop), css(theme::kEdge), css(theme::kAmber),
               css(theme::withAlpha(theme::kAmber, 60))));
  return list;
}

// An empty kind stands for letting the service pick, shown as Automatic.
QString systemName(std::optional<AudioIo::Kind> kind) {
  return kind ? QString::fromUtf8(audio::kindName(*kind)) : QStringLiteral("Automatic");
}

}  // namespace

AudioSystemRows::AudioSystemRows(audio::Playback& playback, Toast* toast, QWidget* parent)
    : QWidget(parent), playback_(playback), toast_(toast) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 8, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setColumnStretch(3, 1);

  systemList_ = choiceList();
  // Item data is the kind's integer value, with -1 for Automatic; the activated handler and
  // showState both rely on this mapping.
  for (const std::optional<AudioIo::Kind> kind :
       {std::optional<AudioIo::Kind>(), std::optional(AudioIo::Kind::jack), std::optional(AudioIo::Kind::pulse)}) {
    systemList_->addItem(systemName(kind), kind ? static_cast<int>(*kind) : -1);
  }
  inUse_ = bodyLabel(QString());
  grid->addWidget(bodyLabel(QStringLiteral("Audio system"), false), 0, 0);
  grid->addWidget(systemList_, 0, 1);
  grid->addWidget(inUse_, 0, 2);
  // activated fires only on a user choice, not when showState sets the index, so resyncing the
  // lists never starts another change.
  connect(systemList_, &QComboBox::activated, this, [this](int index) {
    const int data = systemList_->itemData(index).toInt();
    async::detach(changeSystem(this, data < 0 ? std::nullopt : std::optional(static_cast<AudioIo::Kind>(data))));
  });

  bufferList_ = choiceList();
  for (const std::size_t frames : audio::AudioSettings::kOfferedBufferFrames)
    bufferList_->addItem(bufferText(frames), static_cast<qulonglong>(frames));
  grid->addWidget(bodyLabel(QStringLiteral("Buffer"), false), 1, 0);
  grid->addWidget(bufferList_, 1, 1);
  connect(bufferList_, &QComboBox::activated, this, [this](int index) {
    async::detach(changeBuffer(this, static_cast<std::size_t>(bufferList_->itemData(index).toULongLong())));
  });
  showState();
}

QString AudioSystemRows::bufferText(std::size_t frames) {
  return QStringLiteral("%1 frames (%2 ms)")
      .arg(frames)
      .arg(audio::AudioSettings::latencyMs(frames), 0, 'f', 1);
}

void AudioSystemRows::showState() {
  const QSignalBlocker quietSystems(systemList_);
  const std::optional<AudioIo::Kind> chosen = playback_.chosenBackend();
  // findData returns -1 when the chosen kind is not among the items; the max then falls back to
  // index 0, Automatic.
  systemList_->setCurrentIndex(std::max(0, systemList_->findData(chosen ? static_cast<int>(*chosen) : -1)));
  inUse_->setText(QStringLiteral("in use: ") + QString::fromUtf8(audio::kindName(playback_.backendInUse())));

  // A size set by hand in the preferences is shown too, not replaced by one of the offered.
  const QSignalBlocker quietBuffers(bufferList_);
  const auto frames = static_cast<qulonglong>(playback_.bufferFrames());
  // The added item stays in the list, so later calls find it and do not add it twice.
  if (bufferList_->findData(frames) < 0) bufferList_->addItem(bufferText(frames), frames);
  bufferList_->setCurrentIndex(bufferList_->findData(frames));
}

void AudioSystemRows::say(const QString& text, bool warning) {
  // Messages are dropped when no toast was given or when it has since been destroyed, since the
  // QPointer is then null.
  if (toast_) toast_->showMessage(text, kMessage, warning ? ToastStyle::warning : ToastStyle::plain);
}

QCoro::Task<> AudioSystemRows::changeSystem(QPointer<AudioSystemRows> self, std::optional<AudioIo::Kind> kind) {
  // The reference is taken while self is certainly alive; after the wait only self is checked
  // again before the widget is used.
  audio::Playback& playback = self->playback_;
  const bool changed = co_await playback.changeBackend(kind);
  if (!self) co_return;
  self->showState();
  const QString inUse = QString::fromUtf8(audio::kindName(playback.backendInUse()));
  // The lists already show the service's state again here, so the warning only has to name the
  // system still playing.
  if (!changed) {
    self->say(QStringLiteral("Could not switch to ") + systemName(kind) + QStringLiteral(": still playing through ") +
                  inUse,
              true);
    co_return;
  }
  self->say(QStringLiteral("Audio system changed to: ") + systemName(kind) +
                (kind ? QString() : QStringLiteral(" (") + inUse + ')'),
            false);
  emit self->systemChanged();
}

QCoro::Task<> AudioSystemRows::changeBuffer(QPointer<AudioSystemRows> self, std::size_t frames) {
  audio::Playback& playback = self->playback_;
  const bool changed = co_await playback.changeBufferFrames(frames);
  if (!self) co_return;
  self->showState();
  if (!changed) {
    // The size in the message is read back from the service, not the one that was asked for.
    self->say(QStringLiteral("Could not change the buffer: it stays at ") + bufferText(playback.bufferFrames()), true);
    co_return;
  }
  self->say(QStringLiteral("Buffer changed to: ") + bufferText(frames), false);
}

}  // namespace ostinel::ui

#include "ui/confirm_dialogs_p.h"

#include <QVBoxLayout>
#include <functional>

#include "base/async.h"
#include "mixer/mixer_notifier.h"
#include "ui/dialog_kit_p.h"
#include "ui/modal_overlay_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

enum class Order { actFirst, closeFirst };

ModalOverlay* confirmation(QWidget* host, const QString& title, const QString& text,
                           const QString& confirmLabel, Order order, std::function<void()> act) {
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(title);
  dialog->panel()->setMinimumWidth(380);
  dialog->content()->addWidget(titleLabel(title));
  dialog->content()->addWidget(bodyLabel(text));
  auto* cancel = actionButton(QStringLiteral("Cancel"), theme::kDimText);
  auto* confirm = actionButton(confirmLabel, theme::kRedAccent);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &ModalOverlay::finish);
  QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, order, act = std::move(act)] {
    if (order == Order::closeFirst) {
      dialog->finish();
      act();
    } else {
      act();  // starts the operation; the dialog does not wait for it
      dialog->finish();
    }
  });
  addActionRow(dialog, {cancel, confirm});
  dialog->open();
  return dialog;
}

}  // namespace

ModalOverlay* confirmDeleteTrack(QWidget* host, MixerNotifier& mixer, int trackId) {
  return confirmation(host, QStringLiteral("Delete Track Content?"),
                      QStringLiteral("Are you sure you want to clear the content of Track ") +
                          QString::number(trackId + 1) + QLatin1Char('?'),
                      QStringLiteral("Delete"), Order::actFirst,
                      [&mixer, trackId] { async::detach(mixer.clearTrack(trackId)); });
}

ModalOverlay* confirmReset(QWidget* host, MixerNotifier& mixer) {
  return confirmation(
      host, QStringLiteral("Reset All Tracks?"),
      QStringLiteral("Are you sure you want to clear all tracks?\nThis action cannot be undone."),
      QStringLiteral("RESET ALL"), Order::actFirst, [&mixer] { async::detach(mixer.resetAll()); });
}

ModalOverlay* confirmQuit(QWidget* host, MixerNotifier& mixer) {
  return confirmation(host, QStringLiteral("Quit Ostinel?"),
                      QStringLiteral("Are you sure you want to quit?\nUnsaved changes will be lost."),
                      QStringLiteral("Quit"), Order::closeFirst,
                      [&mixer] { async::detach(mixer.cleanupAndExit()); });
}

}  // namespace ostinel::ui

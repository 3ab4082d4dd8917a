/*
 * Builds the yes/no overlays. Most go through confirmation(), which lays out a title, a text,
 * "Cancel" and a red confirming button, and runs the given action either before or after closing,
 * as Order says. The two questions report through a pointer the caller owns: it is set to the
 * cautious answer at once and overwritten only by a button, so a dialog closed any other way
 * leaves "Cancel" or false. Each function returns right after open; a caller that needs the answer
 * waits on the overlay. Mixer references captured by the actions must outlive the dialogs.
 */
#include "ui/confirm_dialogs_p.h"

#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "base/async.h"
#include "mixer/mixer_notifier.h"
#include "ui/dialog_kit_p.h"
#include "ui/modal_overlay_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

// Whether the confirming action runs before or after the dialog closes.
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
  // The action is moved into the connection, which keeps it as long as the dialog exists.
  QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, order, act = std::move(act)] {
    // The dialog is gone before the action starts; quit uses this so that closing comes before
    // cleanup and exit.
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

// Track ids start at 0, the text counts from 1: trackId 2 reads "Track 3".
ModalOverlay* confirmDeleteTrack(QWidget* host, MixerNotifier& mixer, int trackId) {
  return confirmation(host, QStringLiteral("Delete Track Content?"),
                      QStringLiteral("Are you sure you want to clear the content of Track ") +
                          QString::number(trackId + 1) + QLatin1Char('?'),
                      QStringLiteral("Delete"), Order::actFirst,
                      [&mixer, trackId] { async::detach(mixer.project().clearTrack(trackId)); });
}

ModalOverlay* confirmReset(QWidget* host, MixerNotifier& mixer) {
  return confirmation(
      host, QStringLiteral("Reset All Tracks?"),
      QStringLiteral("Are you sure you want to clear all tracks?\nThis action cannot be undone."),
      QStringLiteral("RESET ALL"), Order::actFirst, [&mixer] { async::detach(mixer.project().resetAll()); });
}

// Quits with UnsavedWork::keep, closing the dialog first.
ModalOverlay* confirmQuit(QWidget* host, MixerNotifier& mixer) {
  // Asked only when nothing is unsaved; a take that left its track before the last save is
  // still kept for the next start to offer.
  return confirmation(host, QStringLiteral("Quit Ostinel?"),
                      QStringLiteral("Are you sure you want to quit?\nUnsaved changes will be lost."),
                      QStringLiteral("Quit"), Order::closeFirst,
                      [&mixer] { async::detach(mixer.cleanupAndExit(MixerNotifier::UnsavedWork::keep)); });
}

// Runs `replace` and then closes.
ModalOverlay* confirmReplaceTrack(QWidget* host, int trackId, std::function<void()> replace) {
  const QString track = QStringLiteral("Track %1").arg(trackId + 1);
  return confirmation(host, QStringLiteral("Replace %1?").arg(track),
                      QStringLiteral("%1 holds audio. The recovered take takes its place.\n"
                                     "This action cannot be undone.")
                          .arg(track),
                      QStringLiteral("Replace"), Order::actFirst, std::move(replace));
}

// `chosen` is written by the button lambdas, so it must stay valid until the dialog has finished.
ModalOverlay* askToSaveChanges(QWidget* host, const QString& projectName, ProjectView::SaveChoice* chosen) {
  using Choice = ProjectView::SaveChoice;
  *chosen = Choice::cancel;
  const QString title = QStringLiteral("Save changes to %1?").arg(projectName);
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(title);
  dialog->panel()->setMinimumWidth(420);
  dialog->content()->addWidget(titleLabel(title));
  dialog->content()->addWidget(
      bodyLabel(QStringLiteral("Your changes will be lost if you don't save them.")));
  auto* dontSave = actionButton(QStringLiteral("Don't Save"), theme::kRedAccent);
  auto* cancel = actionButton(QStringLiteral("Cancel"), theme::kDimText);
  auto* save = actionButton(QStringLiteral("Save"), theme::kAmber);
  // Writes the choice before finish, so whoever waits on the close already sees it; each button
  // lambda holds its own copy.
  const auto answer = [dialog, chosen](Choice choice) {
    *chosen = choice;
    dialog->finish();
  };
  QObject::connect(dontSave, &QPushButton::clicked, dialog, [answer] { answer(Choice::dontSave); });
  QObject::connect(cancel, &QPushButton::clicked, dialog, [answer] { answer(Choice::cancel); });
  QObject::connect(save, &QPushButton::clicked, dialog, [answer] { answer(Choice::save); });
  addActionRow(dialog, {dontSave, cancel, save});
  // Enter presses "Save".
  dialog->setDefaultButton(save);
  dialog->open();
  return dialog;
}

ModalOverlay* askToReplaceFiles(QWidget* host, const QString& folder, const QStringList& names,
                                bool* chosen) {
  // At most four names are listed.
  constexpr qsizetype kShown = 4;  // enough to recognise them; the rest are counted
  *chosen = false;
  // One name gives "Replace 1 file?", six give "Replace 6 files?", an empty list "Replace 0
  // files?".
  const QString title = names.size() == 1 ? QStringLiteral("Replace 1 file?")
                                          : QStringLiteral("Replace %1 files?").arg(names.size());
  QString text = QStringLiteral("%1 already holds:").arg(folder);
  for (qsizetype i = 0; i < std::min(kShown, names.size()); ++i) text += QStringLiteral("\n  ") + names[i];
  // Six names list the first four and end with "and 2 more".
  if (names.size() > kShown) text += QStringLiteral("\n  and %1 more").arg(names.size() - kShown);
  text += QStringLiteral("\nThe export replaces them.");
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(title);
  dialog->panel()->setMinimumWidth(420);
  dialog->content()->addWidget(titleLabel(title));
  dialog->content()->addWidget(bodyLabel(text));
  auto* cancel = actionButton(QStringLiteral("Cancel"), theme::kDimText);
  auto* replace = actionButton(QStringLiteral("Replace"), theme::kRedAccent);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &ModalOverlay::finish);
  QObject::connect(replace, &QPushButton::clicked, dialog, [dialog, chosen] {
    *chosen = true;
    dialog->finish();
  });
  addActionRow(dialog, {cancel, replace});
  // Escape acts as "Cancel" and leaves `chosen` false.
  dialog->setEscapeButton(cancel);
  dialog->open();
  return dialog;
}

}  // namespace ostinel::ui

/*
 * Builds the two startup offers as modal overlays. The recovery dialog shows a recovered take's
 * start, length and path, and maps its three buttons, and dismissal, onto the RecoveryAnswers
 * callbacks; a flag lets only the first of them run. The session dialog runs its restore callback
 * only on "Restore" and does nothing on "Not Now".
 */
#include "ui/recovery_dialog_p.h"

#include <QDir>
#include <QLocale>
#include <QVBoxLayout>
#include <memory>

#include "ui/dialog_kit_p.h"
#include "ui/modal_overlay_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

// "1:05" for a minute and five seconds.
QString lengthText(std::chrono::microseconds length) {
  // Fractional seconds are truncated and minutes are not folded into hours: 3725.9 seconds reads
  // "62:05".
  const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(length).count();
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

ModalOverlay* showRecoveryDialog(QWidget* host, const RecoveredTake& take, std::optional<int> freeTrack,
                                 RecoveryAnswers answers) {
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("Recovered take"));
  dialog->panel()->setMinimumWidth(420);
  dialog->content()->addWidget(titleLabel(QStringLiteral("Recovered take")));
  const QString when = QLocale().toString(take.startedAt, QStringLiteral("yyyy-MM-dd HH:mm"));
  dialog->content()->addWidget(
      bodyLabel(QStringLiteral("Recovered take from %1, %2").arg(when, lengthText(take.length))));
  // Where it is, so that the musician knows which file "Keep" leaves and "Delete" removes.
  auto* where = bodyLabel(QDir::toNativeSeparators(take.path));
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  where->setWordWrap(true);
  dialog->content()->addWidget(where);
  // Track numbers are shown one-based: a free track index of 2 reads "Put it on track 3"; with no
  // free track the take's own track is offered for replacing.
  auto* place = freeTrack
                    ? actionButton(QStringLiteral("Put it on track %1").arg(*freeTrack + 1), theme::kAmber)
                    : actionButton(QStringLiteral("Replace track %1").arg(take.trackId + 1), theme::kAmber);
  auto* keep = actionButton(QStringLiteral("Keep the file"), theme::kDimText);
  auto* remove = actionButton(QStringLiteral("Delete"), theme::kRedAccent);
  // Exactly one answer per offer: the one chosen, or keeping the file when it is dismissed.
  auto shared = std::make_shared<RecoveryAnswers>(std::move(answers));
  auto answered = std::make_shared<bool>(false);
  // The callback is picked by member pointer; the answered flag makes the first answer the only
  // one, so the closed signal that follows a button's finish does not also report keepFile. An
  // empty callback is skipped, but the dialog still closes.
  const auto answer = [dialog, shared, answered](std::function<void()> RecoveryAnswers::*which) {
    if (*answered) return;
    *answered = true;
    // Told before the dialog closes: whoever waits for its closing knows the answer then.
    if (((*shared).*which)) ((*shared).*which)();
    dialog->finish();
  };
  // Picked once, so the callback matches the label the place button was given.
  const auto placing = freeTrack ? &RecoveryAnswers::placeOnTrack : &RecoveryAnswers::replaceTrack;
  QObject::connect(place, &QPushButton::clicked, dialog, [answer, placing] { answer(placing); });
  QObject::connect(keep, &QPushButton::clicked, dialog, [answer] { answer(&RecoveryAnswers::keepFile); });
  QObject::connect(remove, &QPushButton::clicked, dialog, [answer] { answer(&RecoveryAnswers::deleteFile); });
  // A dismissal with no button pressed counts as keeping the file; after a button it is absorbed
  // by the flag.
  QObject::connect(dialog, &ModalOverlay::closed, dialog, [answer] { answer(&RecoveryAnswers::keepFile); });
  addActionRow(dialog, {remove, keep, place});
  dialog->open();
  return dialog;
}

// Unlike the recovery offer, dismissing or "Not Now" calls nothing; only "Restore" reaches the
// callback.
ModalOverlay* showSessionRestoreDialog(QWidget* host, const MixerNotifier::SessionOffer& offer,
                                       std::function<void()> restore) {
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("Restore the session"));
  dialog->panel()->setMinimumWidth(420);
  dialog->content()->addWidget(titleLabel(QStringLiteral("Restore the session")));
  const QString when = QLocale().toString(offer.savedAt, QStringLiteral("yyyy-MM-dd HH:mm"));
  dialog->content()->addWidget(bodyLabel(QStringLiteral("Restore the session from %1: %2 tracks, %3 takes?")
                                             .arg(when)
                                             .arg(offer.tracks)
                                             .arg(offer.takes)));
  auto* later = actionButton(QStringLiteral("Not Now"), theme::kDimText);
  auto* yes = actionButton(QStringLiteral("Restore"), theme::kAmber);
  QObject::connect(later, &QPushButton::clicked, dialog, &ModalOverlay::finish);
  // The dialog is finished before restore runs, so the restore work starts with the overlay
  // already closing.
  QObject::connect(yes, &QPushButton::clicked, dialog, [dialog, restore = std::move(restore)] {
    dialog->finish();
    restore();
  });
  addActionRow(dialog, {later, yes});
  dialog->open();
  return dialog;
}

}  // namespace ostinel::ui

/*
 * Builds the welcome, help and about overlays over a host widget. Each function creates a
 * ModalOverlay, stacks logo, labels and buttons into its content layout, wires the buttons to
 * finish() and any action the caller passed in, then opens the overlay and returns it. The help
 * dialog reads its shortcut list from helpLines(), so the text shown and the list a caller can
 * read are the same list.
 */
#include "ui/info_dialogs_p.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/dialog_kit_p.h"
#include "ui/modal_overlay_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {

// Built once on the first call and shared after that. Each entry becomes one label in the help
// dialog, in this order, and the empty QString() entry becomes an 8-pixel gap instead of a label.
const QStringList& helpLines() {
  static const QStringList lines = {
      QStringLiteral("Track 1 - 8: Toggle Record Arm"),
      // Mute and solo as the keys really are: Alt (or Meta) mutes, Ctrl solos.
      QStringLiteral("Alt + Track 1 - 8: Toggle Mute"),
      QStringLiteral("Ctrl + Track 1 - 8: Toggle Solo"),
      QStringLiteral("  Delete Content: Ctrl + Alt + 1-8"),
      QString(),
      QStringLiteral("Playback: Space"),
      QStringLiteral("Back to Start: Home"),
      QStringLiteral("Loop In / Out: I / O"),
      QStringLiteral("Loop On / Off: R"),
      QStringLiteral("Record: Ctrl + Space"),
      QStringLiteral("Help: 0"),
      QStringLiteral("Auto-BPM: A"),
      QStringLiteral("Tuner: T"),
      QStringLiteral("Metronome: M"),
      QStringLiteral("Time Sig Cycle: B"),
      QStringLiteral("Count-In Toggle: C"),
      QStringLiteral("Save / Load / Export: S / L / E"),
      QStringLiteral("Export Tracks: X"),
      QStringLiteral("Undo: Ctrl + Z"),
      QStringLiteral("Redo: Ctrl + Shift + Z, Ctrl + Y"),
      QStringLiteral("Seek: Arrow Keys"),
      QStringLiteral("Tab: Set BPM"),
  };
  return lines;
}

ModalOverlay* showWelcomeDialog(QWidget* host, WelcomeActions actions) {
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("Ostinel"));
  dialog->setSquareCorners(true);
  dialog->panel()->setFixedWidth(460);
  auto* c = dialog->content();
  c->addWidget(logoWidget(64), 0, Qt::AlignHCenter);
  c->addWidget(titleLabel(QStringLiteral("Ostinel"), 28), 0, Qt::AlignHCenter);
  // Centres and wraps a label and returns it, so the call can sit inside addWidget.
  auto centred = [](QLabel* label) {
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
  };
  c->addSpacing(6);
  c->addWidget(centred(bodyLabel(QStringLiteral(
      "We recommend calibrating latency for precise track synchronization during recording and playback"))));
  auto* calibrate = actionButton(QStringLiteral("Calibrate"), theme::kAmber, true);
  c->addWidget(calibrate, 0, Qt::AlignHCenter);
  c->addSpacing(8);
  c->addWidget(centred(bodyLabel(QStringLiteral("Quick control using keyboard shortcuts overview"))));
  auto* help = actionButton(QStringLiteral("Help"), theme::kAmber, true);
  c->addWidget(help, 0, Qt::AlignHCenter);

  auto* never = actionButton(QStringLiteral("Do not show again"), theme::kDimText);
  auto* cancel = actionButton(QStringLiteral("Cancel"), theme::kDimText);
  auto* row = new QHBoxLayout;
  // A 14-pixel top margin sets this row apart from the Help button, and the stretch pushes the two
  // dim buttons to opposite edges.
  row->setContentsMargins(0, 14, 0, 0);
  row->addWidget(never);
  row->addStretch();
  row->addWidget(cancel);
  c->addLayout(row);

  // The action is copied into the lambda, so it outlives the actions parameter. The dialog is
  // finished before the action runs, so the welcome overlay is closed before, for example, the
  // help overlay opens over the same host. Passing dialog as the context object drops the
  // connection together with the dialog.
  QObject::connect(calibrate, &QPushButton::clicked, dialog, [dialog, next = actions.calibrate] {
    dialog->finish();
    next();
  });
  QObject::connect(help, &QPushButton::clicked, dialog, [dialog, next = actions.help] {
    dialog->finish();
    next();
  });
  // store() runs before the dialog closes and may itself lead to the dialog closing, so finish()
  // is called only while the dialog is still open.
  QObject::connect(never, &QPushButton::clicked, dialog, [dialog, store = actions.doNotShowAgain] {
    store();
    if (!dialog->isClosed()) dialog->finish();
  });
  QObject::connect(cancel, &QPushButton::clicked, dialog, &ModalOverlay::finish);
  dialog->open();
  return dialog;
}

ModalOverlay* showHelpDialog(QWidget* host, UrlOpener opener) {
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("Keyboard Shortcuts"));
  dialog->panel()->setMinimumWidth(420);
  auto* c = dialog->content();
  c->setSpacing(2);
  c->addWidget(logoWidget(48), 0, Qt::AlignHCenter);
  c->addWidget(titleLabel(QStringLiteral("Ostinel"), 22), 0, Qt::AlignHCenter);
  c->addWidget(bodyLabel(QStringLiteral("Multiplatform assistant for musicians")), 0, Qt::AlignHCenter);
  c->addSpacing(10);
  c->addWidget(titleLabel(QStringLiteral("Keyboard Shortcuts"), 16), 0, Qt::AlignHCenter);
  c->addSpacing(8);
  // Empty entries become spacing and every other entry becomes a plain-text label, so a line is
  // never read as rich text.
  for (const QString& line : helpLines()) {
    if (line.isEmpty()) {
      c->addSpacing(8);
      continue;
    }
    auto* label = bodyLabel(line);
    label->setTextFormat(Qt::PlainText);
    c->addWidget(label);
  }
  c->addSpacing(22);
  c->addWidget(bodyLabel(QStringLiteral("Detailed manual for Ostinel at:")), 0, Qt::AlignHCenter);
  // opener is copied into the click handler, which hands it to openProductSite.
  c->addWidget(siteLink([opener] { openProductSite(opener); }), 0, Qt::AlignHCenter);
  auto* close = actionButton(QStringLiteral("Close"), theme::kAmber);
  QObject::connect(close, &QPushButton::clicked, dialog, &ModalOverlay::finish);
  addActionRow(dialog, {close});
  dialog->open();
  return dialog;
}

// Same pattern as the help dialog, but with a horizontal head of logo and title; the stretch keeps
// both at the left.
ModalOverlay* showAboutDialog(QWidget* host, UrlOpener opener) {
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("About Ostinel"));
  dialog->panel()->setMinimumWidth(420);
  auto* c = dialog->content();
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  head->addWidget(logoWidget(36));
  head->addWidget(titleLabel(QStringLiteral("About Ostinel"), 20));
  head->addStretch();
  c->addLayout(head);
  c->addSpacing(8);
  // The label's font is copied, made bold and set back on the label.
  auto* version = bodyLabel(QStringLiteral("Ostinel v1.2"), false);
  QFont f = version->font();
  f.setBold(true);
  version->setFont(f);
  c->addWidget(version);
  c->addWidget(bodyLabel(QStringLiteral("\u00A9 2026 The Ostinel developers. All rights reserved.")));
  c->addWidget(bodyLabel(QStringLiteral("A simple multi-track recorder for musicians.")));
  c->addSpacing(10);
  c->addWidget(siteLink([opener] { openProductSite(opener); }), 0, Qt::AlignHCenter);
  auto* close = actionButton(QStringLiteral("Close"), theme::kAmber);
  QObject::connect(close, &QPushButton::clicked, dialog, &ModalOverlay::finish);
  addActionRow(dialog, {close});
  dialog->open();
  return dialog;
}

}  // namespace ostinel::ui

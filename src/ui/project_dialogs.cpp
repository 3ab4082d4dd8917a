/*
 * Builds the two project-action overlays from the dialog kit: a one-button message and a progress
 * bar with Cancel. Each is created over the host, filled, opened and returned for the caller to
 * await or finish.
 */
#include "ui/project_dialogs_p.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/dialog_kit_p.h"
#include "ui/modal_overlay_p.h"
#include "ui/spinner_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {

// The OK button finishes the dialog; error picks both the red title and the white button.
ModalOverlay* showMessageDialog(QWidget* host, const QString& title, const QString& body, bool error) {
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(title);
  dialog->panel()->setMinimumWidth(360);
  dialog->content()->addWidget(titleLabel(title, 18, error ? theme::kRedAccent : QColor(Qt::white)));
  auto* text = bodyLabel(body, false);
  text->setWordWrap(true);
  text->setMaximumWidth(520);
  dialog->content()->addWidget(text);
  auto* ok = actionButton(QStringLiteral("OK"), error ? QColor(Qt::white) : theme::kAmber);
  QObject::connect(ok, &QPushButton::clicked, dialog, &ModalOverlay::finish);
  addActionRow(dialog, {ok});
  dialog->setDefaultButton(ok);
  dialog->open();
  return dialog;
}

// The bar is read on the GUI thread: a 100 ms QTimer parented to the dialog polls
// progress->percent(), so polling stops when the dialog is destroyed.
ModalOverlay* showProgressIndicator(QWidget* host, std::shared_ptr<WorkProgress> progress) {
  auto* dialog = new ModalOverlay(host, false);
  dialog->setTitle(QStringLiteral("progress"));
  dialog->panel()->setMinimumWidth(360);
  auto* bar = new QProgressBar;
  bar->setObjectName(QStringLiteral("progressBar"));
  bar->setRange(0, 100);
  bar->setFormat(QStringLiteral("%p%"));
  bar->setTextVisible(true);
  bar->setStyleSheet(QStringLiteral("QProgressBar { color: white; border: 1px solid #555; border-radius: 4px;"
                                    " text-align: center; height: 20px; background: transparent; }"
                                    "QProgressBar::chunk { background: %1; border-radius: 3px; }")
                         .arg(theme::kAmber.name()));
  dialog->content()->addWidget(bar);
  auto* cancel = actionButton(QStringLiteral("Cancel"), QColor(Qt::white));
  // The lambda holds its own shared_ptr, so the progress object lives at least as long as this
  // connection; Cancel disables itself so the work is cancelled once.
  QObject::connect(cancel, &QPushButton::clicked, dialog, [progress, cancel] {
    progress->cancel();
    cancel->setEnabled(false);  // the work stops at its next block, then the bar closes
  });
  addActionRow(dialog, {cancel});
  dialog->setEscapeButton(cancel);
  // The worker only writes a number; the bar reads it on this thread.
  auto* poll = new QTimer(dialog);
  QObject::connect(poll, &QTimer::timeout, bar, [bar, progress] { bar->setValue(progress->percent()); });
  poll->start(100);
  // Set right away so the first 100 ms do not show 0% for work already under way.
  bar->setValue(progress->percent());
  dialog->open();
  return dialog;
}

}  // namespace ostinel::ui

/*
 * Builds the top bar's row of project, tool and icon buttons around a centred logo and title, and
 * turns each button's click into one of the bar's signals. The constructor adds the widgets left
 * to right, then applies the full-size fit. Every resize calls fitTo, which tries the three fits
 * in order through apply and keeps the first whose layout minimum width fits the bar. The undo and
 * redo buttons are kept as members so showHistory can update their enabled state and tooltips.
 * button() and iconButton() find children by their exact text or tooltip.
 */
#include "ui/top_bar_p.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include "ui/dialog_kit_p.h"
#include "ui/icon_button_p.h"
#include "ui/project_button_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {

TopBar::TopBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(60);
  row_ = new QHBoxLayout(this);

  // Makes a ProjectButton, forwards its clicked straight to the given TopBar signal, and appends
  // it to the row. Buttons are therefore laid out in call order, and no pointer to them is kept.
  auto addButton = [&](const char* label, QColor colour, void (TopBar::*signal)()) {
    auto* b = new ProjectButton(QString::fromUtf8(label), colour, this);
    connect(b, &QAbstractButton::clicked, this, signal);
    row_->addWidget(b);
    return b;
  };
  addButton("LOAD", Qt::white, &TopBar::loadClicked);
  // SAVE keeps the project's own file; Save As, which asks for one, is on the same button.
  auto* save = new ProjectButton(QStringLiteral("SAVE"), Qt::white, this);
  save->setToolTip(QStringLiteral("Save (Ctrl+S)\nSave As: Shift+click or right-click (Ctrl+Shift+S)"));
  save->setContextMenuPolicy(Qt::CustomContextMenu);
  // The Shift state is read from the application when the click is handled. So Shift held at that
  // moment turns the plain click into Save As.
  connect(save, &QAbstractButton::clicked, this, [this] {
    if (QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)) {
      emit saveAsClicked();
    } else {
      emit saveClicked();
    }
  });
  // With a custom context menu policy, a right-click emits customContextMenuRequested instead of
  // showing a menu. That signal goes straight to saveAsClicked.
  connect(save, &QWidget::customContextMenuRequested, this, &TopBar::saveAsClicked);
  row_->addWidget(save);
  // EXPORT writes the mix; Export Tracks, one file per track, is on the same button.
  auto* exportButton = new ProjectButton(QStringLiteral("EXPORT"), Qt::white, this);
  exportButton->setToolTip(QStringLiteral("Export the mix (E)\nExport Tracks: Shift+click or right-click (X)"));
  exportButton->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(exportButton, &QAbstractButton::clicked, this, [this] {
    if (QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)) {
      emit exportTracksClicked();
    } else {
      emit exportClicked();
    }
  });
  connect(exportButton, &QWidget::customContextMenuRequested, this, &TopBar::exportTracksClicked);
  row_->addWidget(exportButton);
  // Kept as a member so apply can resize it: 22 px at full size, 8 px in both compact fits.
  groupGap_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  row_->addSpacerItem(groupGap_);
  addButton("TUNER", theme::kLightBlueAccent, &TopBar::tunerClicked);
  addButton("AUTO-BPM", theme::kGreen, &TopBar::autoBpmClicked);
  addButton("SET BPM", theme::kAmber, &TopBar::setBpmClicked);

  // The title sits in the middle of the bar.
  row_->addStretch(1);
  logo_ = logoWidget(30);
  row_->addWidget(logo_);
  auto* title = new QLabel(QStringLiteral("Ostinel"), this);
  QFont f = title->font();
  f.setPixelSize(22);
  f.setBold(true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  title->setFont(f);
  title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::css(theme::kText)));
  row_->addWidget(title);
  // The two equal stretches split the free width evenly. The logo and title are therefore centred
  // in the space between the left and right groups, not on the bar as a whole.
  row_->addStretch(1);

  auto addIcon = [&](IconButton::Symbol symbol, const char* tooltip, void (TopBar::*signal)()) {
    auto* b = new IconButton(symbol, QString::fromUtf8(tooltip), this);
    connect(b, &QAbstractButton::clicked, this, signal);
    row_->addWidget(b);
    return b;
  };
  undo_ = addIcon(IconButton::Symbol::undo, "Undo (Ctrl+Z)", &TopBar::undoClicked);
  redo_ = addIcon(IconButton::Symbol::redo, "Redo (Ctrl+Shift+Z)", &TopBar::redoClicked);
  // Must follow the creation of undo_ and redo_, which showHistory dereferences. With both labels
  // empty, both buttons start disabled with their plain tooltips.
  showHistory({}, {});
  addIcon(IconButton::Symbol::settings, "Settings", &TopBar::settingsClicked);
  addIcon(IconButton::Symbol::help, "Help", &TopBar::helpClicked);
  addIcon(IconButton::Symbol::about, "About", &TopBar::aboutClicked);
  addIcon(IconButton::Symbol::reset, "Reset All", &TopBar::resetClicked);
  addIcon(IconButton::Symbol::quit, "Quit", &TopBar::quitClicked);
  // Starts at full size. The first resize refits the row to the real width.
  apply(Fit::full);
}

void TopBar::apply(Fit fit) {
  // Both compact fits tighten the margins, spacing, gap and buttons. Only compactWithoutLogo also
  // hides the logo.
  const bool compact = fit != Fit::full;
  row_->setContentsMargins(compact ? 8 : 16, 0, compact ? 6 : 12, 0);
  row_->setSpacing(compact ? 4 : 8);
  groupGap_->changeSize(compact ? 8 : 22, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  // findChildren reaches every button, including those made through the lambdas without a kept
  // pointer.
  for (auto* b : findChildren<ProjectButton*>()) b->setCompact(compact);
  for (auto* b : findChildren<IconButton*>()) b->setCompact(compact);
  logo_->setVisible(fit != Fit::compactWithoutLogo);
  // Clears the layout's cached sizes, so the minimumSize() that fitTo reads next reflects the new
  // margins, gap and buttons.
  row_->invalidate();
}

// The first fit whose row is no wider than the bar; the last one when none is.
void TopBar::fitTo(int width) {
  // Each call starts again from full, so widening the window restores the larger fit. If even
  // compactWithoutLogo is too wide, it stays applied because the loop simply ends.
  for (const Fit fit : {Fit::full, Fit::compact, Fit::compactWithoutLogo}) {
    apply(fit);
    if (row_->minimumSize().width() <= width) return;
  }
}

void TopBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitTo(width());
}

void TopBar::showHistory(const QString& undoLabel, const QString& redoLabel) {
  undo_->setEnabled(!undoLabel.isEmpty());
  // A label such as "Delete track" gives the tooltip "Undo Delete track (Ctrl+Z)".
  undo_->setToolTip(undoLabel.isEmpty() ? QStringLiteral("Undo (Ctrl+Z)")
                                        : QStringLiteral("Undo %1 (Ctrl+Z)").arg(undoLabel));
  redo_->setEnabled(!redoLabel.isEmpty());
  redo_->setToolTip(redoLabel.isEmpty() ? QStringLiteral("Redo (Ctrl+Shift+Z)")
                                        : QStringLiteral("Redo %1 (Ctrl+Shift+Z)").arg(redoLabel));
}

// Needs the exact text, e.g. "SAVE", and returns the first match. Returns nullptr when no button
// has that text.
ProjectButton* TopBar::button(const QString& label) const {
  for (auto* b : findChildren<ProjectButton*>()) {
    if (b->text() == label) return b;
  }
  return nullptr;
}

// Matches the whole tooltip, so the undo and redo buttons are found by their plain tooltips only
// while showHistory has given them no label.
IconButton* TopBar::iconButton(const QString& tooltip) const {
  for (auto* b : findChildren<IconButton*>()) {
    if (b->toolTip() == tooltip) return b;
  }
  return nullptr;
}

void TopBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The gradient runs over the full height. The last pixel row gets the shadow, and the row above
  // it a faint white line.
  p.fillRect(rect(), theme::topBarGradient(0, height()));
  p.fillRect(QRect(0, height() - 1, width(), 1), theme::kShadow);
  p.fillRect(QRect(0, height() - 2, width(), 1), theme::withAlpha(Qt::white, 12));
}

}  // namespace ostinel::ui

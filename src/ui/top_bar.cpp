#include "ui/top_bar_p.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/dialog_kit_p.h"
#include "ui/icon_button_p.h"
#include "ui/project_button_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {

TopBar::TopBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(60);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 12, 0);
  row->setSpacing(8);

  auto addButton = [&](const char* label, QColor colour, void (TopBar::*signal)()) {
    auto* b = new ProjectButton(QString::fromUtf8(label), colour, this);
    connect(b, &QAbstractButton::clicked, this, signal);
    row->addWidget(b);
  };
  addButton("LOAD", Qt::white, &TopBar::loadClicked);
  addButton("SAVE", Qt::white, &TopBar::saveClicked);
  addButton("EXPORT", Qt::white, &TopBar::exportClicked);
  row->addSpacing(22);
  addButton("TUNER", theme::kLightBlueAccent, &TopBar::tunerClicked);
  addButton("AUTO-BPM", theme::kGreen, &TopBar::autoBpmClicked);
  addButton("SET BPM", theme::kAmber, &TopBar::setBpmClicked);

  // The title sits in the middle of the bar.
  row->addStretch(1);
  row->addWidget(logoWidget(30));
  auto* title = new QLabel(QStringLiteral("Ostinel"), this);
  QFont f = title->font();
  f.setPixelSize(22);
  f.setBold(true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  title->setFont(f);
  title->setStyleSheet(QStringLiteral("color: #F2F2F2; background: transparent;"));
  row->addWidget(title);
  row->addStretch(1);

  auto addIcon = [&](IconButton::Symbol symbol, const char* tooltip, void (TopBar::*signal)()) {
    auto* b = new IconButton(symbol, QString::fromUtf8(tooltip), this);
    connect(b, &QAbstractButton::clicked, this, signal);
    row->addWidget(b);
  };
  addIcon(IconButton::Symbol::settings, "Settings", &TopBar::settingsClicked);
  addIcon(IconButton::Symbol::help, "Help", &TopBar::helpClicked);
  addIcon(IconButton::Symbol::about, "About", &TopBar::aboutClicked);
  addIcon(IconButton::Symbol::reset, "Reset All", &TopBar::resetClicked);
  addIcon(IconButton::Symbol::quit, "Quit", &TopBar::quitClicked);
}

ProjectButton* TopBar::button(const QString& label) const {
  for (auto* b : findChildren<ProjectButton*>()) {
    if (b->text() == label) return b;
  }
  return nullptr;
}

IconButton* TopBar::iconButton(const QString& tooltip) const {
  for (auto* b : findChildren<IconButton*>()) {
    if (b->toolTip() == tooltip) return b;
  }
  return nullptr;
}

void TopBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient bg(0, 0, 0, height());
  bg.setColorAt(0.0, QColor(0x22, 0x22, 0x25));
  bg.setColorAt(1.0, QColor(0x18, 0x18, 0x1A));
  p.fillRect(rect(), bg);
  p.fillRect(QRect(0, height() - 1, width(), 1), QColor(0x05, 0x05, 0x05));
  p.fillRect(QRect(0, height() - 2, width(), 1), theme::withAlpha(Qt::white, 12));
}

}  // namespace ostinel::ui

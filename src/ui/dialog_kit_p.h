#pragma once

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <functional>

class QUrl;

namespace ostinel::ui {

class ModalOverlay;

// Pieces the dialogs share, so every dialog reads alike: white titles, dimmed body text
// (white at 70 %), flat action buttons, the logo.
QLabel* titleLabel(const QString& text, int pixelSize = 18, QColor colour = Qt::white);
QLabel* bodyLabel(const QString& text, bool dimmed = true);
// A flat text button; `outlined` draws a box in the colour.
QPushButton* actionButton(const QString& text, QColor colour, bool outlined = false);
// The logo image "assets/app_logo.png" at `height`, or an amber note when it is missing.
QWidget* logoWidget(int height);
// A row with the buttons at the right end, in order.
void addActionRow(ModalOverlay* dialog, const std::vector<QPushButton*>& buttons);
// An underlined blue link that shows the product site and asks `opener` to open it.
QLabel* siteLink(std::function<void()> open);

}  // namespace ostinel::ui

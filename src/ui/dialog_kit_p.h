#pragma once

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <vector>

class QPainter;
class QRectF;

class QUrl;

namespace ostinel::ui {

class ModalOverlay;

// Pieces the dialogs share, so every dialog reads alike: white titles, dimmed body text
// (white at 70 %), flat action buttons, the logo.
QLabel* titleLabel(const QString& text, int pixelSize = 18, QColor colour = Qt::white);
QLabel* bodyLabel(const QString& text, bool dimmed = true);
// Centred text of any size and colour.
QLabel* textLabel(const QString& text, int pixelSize, const QColor& colour, bool bold = false);

// A page of a dialog that paints its own face, so a repaint inside it (a glowing note, a
// needle) stops here instead of painting the dimmed screen behind the dialog again.
class DialogPage : public QWidget {
 public:
  explicit DialogPage(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
// A flat text button; `outlined` draws a box in the colour.
QPushButton* actionButton(const QString& text, QColor colour, bool outlined = false);
// Draws a symbol into a box; what stands in for an image that cannot be loaded.
using SymbolPainter = std::function<void(QPainter&, const QRectF&)>;

// The logo image "assets/app_logo.png" at `height`, or an amber note when it is missing.
QWidget* logoWidget(int height);
// The image asset ("assets/...", carried inside the program) fitted into `box`, or
// `fallback` drawn in a square as high as the box when the image cannot be loaded.
QWidget* assetImage(const QString& asset, QSize box, SymbolPainter fallback);
// A tool dialog's title row: its icon, the title, and the hint "ESC to Close" at the far right.
void addToolTitleRow(ModalOverlay* dialog, QWidget* icon, const QString& title);
// A turning arc in `colour`, `size` pixels square, advancing on every frame while it is shown.
QWidget* spinner(const QColor& colour, int size);
// A row with the buttons at the right end, in order.
void addActionRow(ModalOverlay* dialog, const std::vector<QPushButton*>& buttons);
// An underlined blue link that shows the product site and asks `opener` to open it.
QLabel* siteLink(std::function<void()> open);

}  // namespace ostinel::ui

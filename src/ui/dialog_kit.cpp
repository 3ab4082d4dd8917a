/*
 * Shared pieces for the overlays: label factories with fixed pixel sizes and stylesheet colours,
 * flat action buttons, an image that falls back to a painted symbol, a spinner, and helpers that
 * append rows to an overlay's content. The factories return widgets without a parent; they get one
 * when added to a layout that belongs to a widget, or when set explicitly. Buttons and links take
 * no focus, so keys stay with the dialog and its filters. All colours come from theme.
 */
#include "ui/dialog_kit_p.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/modal_overlay_p.h"
#include "ui/product_site_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

// Draws an image asset, or the symbol that stands in for it when it cannot be loaded.
class AssetImage : public QWidget {
 public:
  AssetImage(const QString& asset, QSize box, SymbolPainter fallback) : fallback_(std::move(fallback)) {
    // Loaded from the Qt resource system under ":/".
    image_.load(QStringLiteral(":/") + asset);
    // Fits the image into the box keeping its shape: 800 by 200 into 160 by 40 gives 160 by 40, a
    // square 400 image gives 40 by 40. A missing image gets a square as tall as the box.
    setFixedSize(image_.isNull() ? QSize(box.height(), box.height())
                                 : image_.size().scaled(box, Qt::KeepAspectRatio));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image_.isNull()) {
      // Stretched to the widget, whose size already has the image's proportions.
      p.drawPixmap(rect(), image_);
    } else {
      fallback_(p, QRectF(rect()));
    }
  }

 private:
  QPixmap image_;
  SymbolPainter fallback_;
};

// A turning arc, advanced by its own timer while it is shown.
class Spinner : public QWidget {
 public:
  Spinner(const QColor& colour, int size) : colour_(colour) {
    setFixedSize(size, size);
    // A 16 ms tick at 12 degrees per tick turns once in 30 ticks, about 480 ms.
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + 12) % 360;
      update();
    });
  }

 protected:
  // The timer runs only while the spinner is shown.
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset 5 px so the 4 px pen is not cut off at the edge.
    const QRectF box = QRectF(rect()).adjusted(5, 5, -5, -5);
    p.setPen(QPen(theme::withAlpha(colour_, 40), 4.0));
    p.drawEllipse(box);
    p.setPen(QPen(colour_, 4.0, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree; a negative start moves the 100 degree arc
    // clockwise as angle_ grows.
    p.drawArc(box, -angle_ * 16, 100 * 16);
  }

 private:
  QColor colour_;
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace

QLabel* titleLabel(const QString& text, int pixelSize, QColor colour) {
  auto* label = new QLabel(text);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setBold(true);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::css(colour)));
  return label;
}

QLabel* bodyLabel(const QString& text, bool dimmed) {
  auto* label = new QLabel(text);
  QFont f = label->font();
  f.setPixelSize(14);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                           .arg(theme::css(dimmed ? theme::kDimText : theme::kText)));
  return label;
}

DialogPage::DialogPage(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted here, so Qt skips erasing the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void DialogPage::paintEvent(QPaintEvent* event) {
  // Fills only the exposed area.
  QPainter(this).fillRect(event->rect(), theme::kDialogPanel);
}

QLabel* textLabel(const QString& text, int pixelSize, const QColor& colour, bool bold) {
  auto* label = new QLabel(text);
  label->setAlignment(Qt::AlignCenter);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::css(colour)));
  return label;
}

QPushButton* actionButton(const QString& text, QColor colour, bool outlined) {
  auto* button = new QPushButton(text);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  // Outlined buttons get a 1 px border in their text colour.
  const QString border =
      outlined ? QStringLiteral("1px solid %1").arg(theme::css(colour)) : QStringLiteral("none");
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: transparent; border: %2;"
                     " border-radius: 6px; padding: 7px 16px; font-weight: 600; font-size: 14px; }"
                     "QPushButton:hover { background: %3; }"
                     "QPushButton:pressed { background: %4; }")
          .arg(theme::css(colour), border, theme::css(theme::withAlpha(Qt::white, 18)), theme::css(theme::withAlpha(Qt::white, 36))));
  return button;
}

QWidget* logoWidget(int height) {
  // The box is four times as wide as it is high; without the logo asset a note symbol is drawn in
  // amber.
  return assetImage(QStringLiteral("assets/app_logo.png"), QSize(height * 4, height),
                    [](QPainter& p, const QRectF& box) { theme::paintNote(p, box, theme::kAmber); });
}

QWidget* assetImage(const QString& asset, QSize box, SymbolPainter fallback) {
  return new AssetImage(asset, box, std::move(fallback));
}

void addToolTitleRow(ModalOverlay* dialog, QWidget* icon, const QString& title) {
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addWidget(icon);
  row->addWidget(titleLabel(title, 20));
  row->addStretch();
  auto* hint = bodyLabel(QStringLiteral("ESC to Close"));
  // Replaces bodyLabel's stylesheet so the hint is smaller and fainter.
  hint->setStyleSheet(
      QStringLiteral("color: %1; background: transparent; font-size: 12px;").arg(theme::css(theme::withAlpha(Qt::white, 110))));
  row->addWidget(hint);
  dialog->content()->addLayout(row);
}

QWidget* spinner(const QColor& colour, int size) {
  return new Spinner(colour, size);
}

void addActionRow(ModalOverlay* dialog, const std::vector<QPushButton*>& buttons) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 10, 0, 0);
  // The leading stretch pushes the buttons to the right, in the given order.
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  dialog->content()->addLayout(row);
}

QLabel* siteLink(std::function<void()> open) {
  auto* link = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:%2;\">%1</a>").arg(kProductSite, theme::kBlueAccent.name()));
  link->setTextFormat(Qt::RichText);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // Clicks are not opened by the label itself but go to linkActivated, which calls `open`.
  link->setOpenExternalLinks(false);
  link->setCursor(Qt::PointingHandCursor);
  link->setAlignment(Qt::AlignCenter);
  link->setStyleSheet(QStringLiteral("background: transparent; font-size: 14px;"));
  QObject::connect(link, &QLabel::linkActivated, link, [open = std::move(open)](const QString&) { open(); });
  return link;
}

}  // namespace ostinel::ui

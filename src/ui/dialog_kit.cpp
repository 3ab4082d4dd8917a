#include "ui/dialog_kit_p.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "ui/modal_overlay_p.h"
#include "ui/product_site_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

QString colourCss(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Draws the logo, or the amber note that stands in for it.
class Logo : public QWidget {
 public:
  explicit Logo(int size) {
    image_.load(QStringLiteral(":/assets/app_logo.png"));
    setFixedSize(image_.isNull() ? QSize(size, size)
                                 : image_.size().scaled(QSize(size * 4, size), Qt::KeepAspectRatio));
  }
  bool hasImage() const { return !image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image_.isNull()) {
      p.drawPixmap(rect(), image_);
    } else {
      theme::paintNote(p, QRectF(rect()), theme::kAmber);
    }
  }

 private:
  QPixmap image_;
};

}  // namespace

QLabel* titleLabel(const QString& text, int pixelSize, QColor colour) {
  auto* label = new QLabel(text);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setBold(true);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colourCss(colour)));
  return label;
}

QLabel* bodyLabel(const QString& text, bool dimmed) {
  auto* label = new QLabel(text);
  QFont f = label->font();
  f.setPixelSize(14);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                           .arg(colourCss(dimmed ? theme::kDimText : theme::kText)));
  return label;
}

QPushButton* actionButton(const QString& text, QColor colour, bool outlined) {
  auto* button = new QPushButton(text);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  const QString border =
      outlined ? QStringLiteral("1px solid %1").arg(colourCss(colour)) : QStringLiteral("none");
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: transparent; border: %2;"
                     " border-radius: 6px; padding: 7px 16px; font-weight: 600; font-size: 14px; }"
                     "QPushButton:hover { background: rgba(255,255,255,18); }"
                     "QPushButton:pressed { background: rgba(255,255,255,36); }")
          .arg(colourCss(colour), border));
  return button;
}

QWidget* logoWidget(int height) {
  return new Logo(height);
}

void addActionRow(ModalOverlay* dialog, const std::vector<QPushButton*>& buttons) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 10, 0, 0);
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  dialog->content()->addLayout(row);
}

QLabel* siteLink(std::function<void()> open) {
  auto* link = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:#448AFF;\">%1</a>").arg(kProductSite));
  link->setTextFormat(Qt::RichText);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  link->setOpenExternalLinks(false);
  link->setCursor(Qt::PointingHandCursor);
  link->setAlignment(Qt::AlignCenter);
  link->setStyleSheet(QStringLiteral("background: transparent; font-size: 14px;"));
  QObject::connect(link, &QLabel::linkActivated, link, [open = std::move(open)](const QString&) { open(); });
  return link;
}

}  // namespace ostinel::ui

#include "ui/project_dialogs_p.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/dialog_kit_p.h"
#include "ui/modal_overlay_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

// One choice of the format dialog: an icon, a title and a subtitle.
class FormatEntry : public QAbstractButton {
 public:
  FormatEntry(const QString& title, const QString& subtitle, bool waveform)
      : subtitle_(subtitle), waveform_(waveform) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(340, 58);
    setAttribute(Qt::WA_Hover);
  }
  QString subtitle() const { return subtitle_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(theme::withAlpha(Qt::white, isDown() ? 30 : 16));
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    const QRectF icon(14, 17, 24, 24);
    if (waveform_) {
      p.setPen(QPen(theme::kAmber, 2.0, Qt::SolidLine, Qt::RoundCap));
      const double heights[] = {6, 14, 22, 10, 18, 8};
      for (int i = 0; i < 6; ++i) {
        const double x = icon.left() + 2 + i * 4;
        p.drawLine(QPointF(x, icon.center().y() - heights[i] / 2),
                   QPointF(x, icon.center().y() + heights[i] / 2));
      }
    } else {
      theme::paintNote(p, icon, theme::kAmber);
    }
    QFont f = font();
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(theme::kText);
    p.drawText(QRectF(54, 9, width() - 60, 20), Qt::AlignLeft | Qt::AlignVCenter, text());
    f.setBold(false);
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(theme::kDimText);
    p.drawText(QRectF(54, 30, width() - 60, 18), Qt::AlignLeft | Qt::AlignVCenter, subtitle_);
  }

 private:
  QString subtitle_;
  bool waveform_;
};

}  // namespace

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

ModalOverlay* showExportFormatDialog(QWidget* host, QString* chosen) {
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("Export Format"));
  dialog->content()->addWidget(titleLabel(QStringLiteral("Export Format")));
  const struct {
    const char* title;
    const char* subtitle;
    bool waveform;
    const char* result;
  } entries[] = {
      {"Export to MP3", "Small size, good for sharing", false, "mp3"},
      {"Export to WAV", "Lossless quality, larger size", true, "wav"},
  };
  for (const auto& e : entries) {
    auto* entry = new FormatEntry(QString::fromUtf8(e.title), QString::fromUtf8(e.subtitle), e.waveform);
    const QString result = QString::fromUtf8(e.result);
    QObject::connect(entry, &QAbstractButton::clicked, dialog, [dialog, chosen, result] {
      *chosen = result;
      dialog->finish();
    });
    dialog->content()->addWidget(entry);
  }
  dialog->open();
  return dialog;
}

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
  bar->setValue(progress->percent());
  dialog->open();
  return dialog;
}

}  // namespace ostinel::ui

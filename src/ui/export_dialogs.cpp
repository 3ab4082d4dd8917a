/*
 * Builds three modal export dialogs on ModalOverlay: the format choice for the mix, the format
 * choice for files per track, and the question asked when the mix clips. Each one fills the
 * overlay's content layout from top to bottom, opens it and returns it at once. The answer reaches
 * the caller only through the pointer it passed in, which a button's click handler writes just
 * before finish(). The option rows are QButtonGroups whose ids are the option indexes, read back
 * when an entry is clicked. FormatEntry paints the clickable format rows itself.
 */
#include "ui/export_dialogs_p.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialog_kit_p.h"
#include "ui/modal_overlay_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

// One choice of the format dialog: an icon, a title and a subtitle.
class FormatEntry : public QAbstractButton {
 public:
  // The fixed 340×58 size matches the layout painted below: a title band at y 9 to 29 and a
  // subtitle band at 30 to 48. WA_Hover makes Qt repaint on enter and leave, so the underMouse()
  // check in paintEvent stays current.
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
    // Hover and press share one rounded backdrop, which is brighter while the button is held
    // (alpha 30 against 16).
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(theme::withAlpha(Qt::white, isDown() ? 30 : 16));
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    const QRectF icon(14, 17, 24, 24);
    // Six vertical bars 4 px apart, at x 16 to 36 inside the 24 px box that starts at x 14. Each
    // bar is centred on the box's middle height (y 29), so the 22 px bar spans y 18 to 40.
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
    // Text starts at x 54, right of the icon, and stops 6 px short of the right edge.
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

// A row of options of which one is chosen: a dimmed label, then a button per option, the
// chosen one outlined in amber; the group says which (by index).
QButtonGroup* optionRow(ModalOverlay* dialog, const QString& label, const QStringList& options, int chosen) {
  // The fixed 90 px label width lines up the buttons of every row in a dialog; the stretch at the
  // end keeps the buttons packed against the label.
  auto* row = new QHBoxLayout;
  auto* name = bodyLabel(label);
  name->setFixedWidth(90);
  row->addWidget(name);
  // Parented to the dialog, so the group lives as long as the click handlers that read it. The
  // group is exclusive by default, and each button gets its index as id, so checkedId() returns
  // the chosen option directly, or -1 when `chosen` matches no index.
  auto* group = new QButtonGroup(dialog);
  for (int i = 0; i < options.size(); ++i) {
    auto* button = new QPushButton(options[i]);
    button->setCheckable(true);
    button->setChecked(i == chosen);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    // Unchecked buttons show dimmed text and a faint border; the :checked rule turns both text and
    // border amber, which is how the current option is shown.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                                         " border-radius: 6px; padding: 5px 10px; font-size: 13px; }"
                                         "QPushButton:checked { color: %3; border-color: %3; }")
                              .arg(theme::css(theme::kDimText), theme::css(theme::kFaint), theme::css(theme::kAmber)));
    group->addButton(button, i);
    row->addWidget(button);
  }
  row->addStretch();
  dialog->content()->addLayout(row);
  return group;
}

}  // namespace

ModalOverlay* showExportFormatDialog(QWidget* host, std::optional<ProjectView::ExportChoice>* chosen) {
  using Container = project::AudioFileKind::Container;
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("Export Format"));
  dialog->content()->addWidget(titleLabel(QStringLiteral("Export Format")));
  QButtonGroup* bits = optionRow(dialog, QStringLiteral("Bit depth"), {QStringLiteral("16 bit"), QStringLiteral("24 bit")}, 0);
  QButtonGroup* loudness = optionRow(dialog, QStringLiteral("Normalize"),
                                     {QStringLiteral("Off"), QStringLiteral("\u221214 LUFS (streaming)"),
                                      QStringLiteral("\u221223 LUFS (broadcast)")},
                                     0);
  const struct {
    const char* title;
    const char* subtitle;
    bool waveform;
    Container container;
  } entries[] = {
      {"Export to MP3", "Small size, good for sharing", false, Container::mp3},
      {"Export to WAV", "Lossless quality, larger size", true, Container::wav},
      {"Export to FLAC", "Lossless and compressed, about half the size", true, Container::flac},
  };
  for (const auto& e : entries) {
    auto* entry = new FormatEntry(QString::fromUtf8(e.title), QString::fromUtf8(e.subtitle), e.waveform);
    // Copied out of the array, which ends with the function, so the lambda captures a value.
    const Container container = e.container;
    // The groups are read at click time, so the rows' state at that moment counts. The loudness id
    // indexes targets: 0 gives no normalization, 1 gives −14 and 2 gives −23 LUFS. Bit id 1 means
    // 24 bit, and any other id, including -1, means 16. For example, 24 bit with broadcast yields
    // bits 24 and normalizeLufs −23. `chosen` must still point to live storage when an entry is
    // clicked.
    QObject::connect(entry, &QAbstractButton::clicked, dialog, [dialog, chosen, bits, loudness, container] {
      const double targets[] = {0.0, -14.0, -23.0};
      const int target = loudness->checkedId();
      *chosen = ProjectView::ExportChoice{
          .kind = {.container = container, .bits = bits->checkedId() == 1 ? 24 : 16},
          .normalizeLufs = target > 0 ? std::optional<double>(targets[target]) : std::nullopt};
      dialog->finish();
    });
    dialog->content()->addWidget(entry);
  }
  dialog->open();
  return dialog;
}

ModalOverlay* showTracksExportDialog(QWidget* host, std::optional<ProjectView::TracksChoice>* chosen) {
  using Container = project::AudioFileKind::Container;
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("Export Tracks"));
  dialog->content()->addWidget(titleLabel(QStringLiteral("Export Tracks")));
  dialog->content()->addWidget(bodyLabel(QStringLiteral("One file per track, each the song's full length")));
  QButtonGroup* bits = optionRow(dialog, QStringLiteral("Bit depth"), {QStringLiteral("16 bit"), QStringLiteral("24 bit")}, 0);
  QButtonGroup* sound = optionRow(dialog, QStringLiteral("Tracks"),
                                  {QStringLiteral("As mixed"), QStringLiteral("Dry (unity, centre)")}, 0);
  const struct {
    const char* title;
    const char* subtitle;
    Container container;
  } entries[] = {
      {"Export to WAV", "Lossless quality, larger size", Container::wav},
      {"Export to FLAC", "Lossless and compressed, about half the size", Container::flac},
  };
  for (const auto& e : entries) {
    // Both entries here are WAV and FLAC, so all of them show the waveform icon, as those formats
    // do in the format dialog.
    auto* entry = new FormatEntry(QString::fromUtf8(e.title), QString::fromUtf8(e.subtitle), true);
    const Container container = e.container;
    // Sound id 1 (Dry) sets dry; any other id, including none checked, keeps the tracks as mixed.
    // Bits follow the same rule as in the format dialog.
    QObject::connect(entry, &QAbstractButton::clicked, dialog, [dialog, chosen, bits, sound, container] {
      *chosen = ProjectView::TracksChoice{.kind = {.container = container, .bits = bits->checkedId() == 1 ? 24 : 16},
                                          .dry = sound->checkedId() == 1};
      dialog->finish();
    });
    dialog->content()->addWidget(entry);
  }
  dialog->open();
  return dialog;
}

ModalOverlay* askAboutClipping(QWidget* host, std::int64_t clippedSamples, ProjectView::ClipChoice* chosen) {
  using Choice = ProjectView::ClipChoice;
  *chosen = Choice::cancel;
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("The mix clips"));
  dialog->panel()->setMinimumWidth(420);
  dialog->content()->addWidget(titleLabel(QStringLiteral("The mix clips")));
  // The noun follows the count: 1 gives "1 sample over full scale", and 300 gives "300 samples
  // over full scale".
  auto* text = bodyLabel(QStringLiteral("%1 %2 over full scale. Lower the master until nothing clips, "
                                        "normalize to \u221214 LUFS, or export it as it is?")
                             .arg(clippedSamples)
                             .arg(clippedSamples == 1 ? QStringLiteral("sample") : QStringLiteral("samples")),
                         false);
  text->setWordWrap(true);
  text->setMaximumWidth(520);
  dialog->content()->addWidget(text);
  const struct {
    const char* text;
    Choice choice;
  } answers[] = {{"Cancel", Choice::cancel},
                 {"Export anyway", Choice::exportAnyway},
                 {"Normalize", Choice::normalize},
                 {"Lower the master", Choice::lowerMaster}};
  std::vector<QPushButton*> buttons;
  for (const auto& a : answers) {
    // Only "Lower the master" is amber; the other answers use the plain text colour.
    auto* button = actionButton(QString::fromUtf8(a.text), a.choice == Choice::lowerMaster ? theme::kAmber : theme::kText);
    const Choice choice = a.choice;
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, choice] {
      *chosen = choice;
      dialog->finish();
    });
    buttons.push_back(button);
  }
  addActionRow(dialog, buttons);
  // The array order sets the keys: Escape triggers Cancel, the first button, and the default is
  // "Lower the master", the last and rightmost.
  dialog->setEscapeButton(buttons.front());
  dialog->setDefaultButton(buttons.back());
  dialog->open();
  return dialog;
}

}  // namespace ostinel::ui

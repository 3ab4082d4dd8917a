#pragma once

#include <QPointer>
#include <QWidget>

#include "mixer/project_view.h"

namespace ostinel::ui {

class ModalOverlay;
class Toast;

// The main screen as the view of a project action: file dialogs, messages at the bottom,
// one-"OK" dialogs, the format chooser and the progress indicator, all over the screen.
class QtProjectView : public ProjectView {
 public:
  QtProjectView(QWidget* host, Toast* toast);
  ~QtProjectView() override;

  bool isShown() const override;
  QCoro::Task<std::optional<QString>> pickOpenFile(FileFilter filter) override;
  QCoro::Task<std::optional<QString>> pickSaveFile(QString title, QString proposedName,
                                                   FileFilter filter) override;
  void showMessage(QString text, Millis duration) override;
  QCoro::Task<> showDialog(QString title, QString body, DialogKind kind) override;
  QCoro::Task<SaveChoice> askToSaveChanges(QString projectName) override;
  QCoro::Task<std::optional<ExportChoice>> chooseExportFormat() override;
  QCoro::Task<std::optional<TracksChoice>> chooseTracksExport() override;
  QCoro::Task<std::optional<QString>> pickFolder(QString title) override;
  QCoro::Task<ClipChoice> askAboutClipping(std::int64_t clippedSamples) override;
  QCoro::Task<bool> askToReplaceFiles(QString folder, QStringList names) override;
  void showProgress(std::shared_ptr<WorkProgress> progress) override;
  void hideProgress() override;

 private:
  QPointer<QWidget> host_;
  QPointer<Toast> toast_;
  QPointer<ModalOverlay> progress_;
};

}  // namespace ostinel::ui

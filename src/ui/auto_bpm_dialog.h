#pragma once

#include <QFutureWatcher>
#include <functional>
#include <optional>

#include "ui/modal_overlay_p.h"

class QLabel;
class QPushButton;

namespace ostinel {
class MixerNotifier;
}

namespace ostinel::ui {

// Detects the tempo of track 1's recording as soon as it opens and offers it as the
// metronome tempo ("Set"). The analysis runs on a worker thread: only the path goes there
// and only the tempo or the error's text comes back. A result that arrives after the dialog
// has closed is dropped; the worker is never waited for.
class AutoBpmDialog : public ModalOverlay {
  Q_OBJECT

 public:
  // The tempo of the file at the path; runs on the worker and may throw.
  using Analysis = std::function<double(const QString& path)>;
  enum class Display { noTrack, analysing, tempo, error, empty };
  static constexpr QSize kPanelSize{440, 340};

  static const QString kNoTrackText;
  static const QString kAnalysingText;
  static const QString kErrorPrefix;

  AutoBpmDialog(QWidget* host, MixerNotifier& mixer, Analysis analysis);

  Display display() const;
  std::optional<double> detectedTempo() const { return detected_; }
  // What the dialog shows now, and its buttons (tests).
  QStringList shownTexts() const;
  QPushButton* setButton() const { return set_; }

 signals:
  // The worker's answer has been shown (or dropped, the dialog being closed).
  void analysisFinished();

 private:
  struct Outcome {
    std::optional<double> tempo;
    QString error;
  };

  void checkTrack1();
  void startAnalysis(const QString& path);
  void onOutcome(const Outcome& outcome);
  void applyBpm();
  void showState();

  MixerNotifier& mixer_;
  Analysis analysis_;
  bool hasTrack1_ = false;
  bool analysing_ = false;
  std::optional<double> detected_;
  std::optional<QString> error_;
  QFutureWatcher<Outcome> watcher_;

  QWidget* noTrack_ = nullptr;
  QWidget* progress_ = nullptr;
  QWidget* result_ = nullptr;
  QLabel* tempoLabel_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QPushButton* set_ = nullptr;
};

}  // namespace ostinel::ui

#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <functional>
#include <memory>
#include <optional>

#include "recorder/capture.h"
#include "ui/dialog_kit_p.h"

class QLabel;

namespace ostinel::ui {

class GlowLabel;

// The tuner's second page: listens to the default input while it is the selected page, and
// every 24576 bytes (about 279 ms) shows the nearest note, the frequency and the deviation
// in cents. It has a capture instance of its own; starts and stops run one at a time, so
// however often the selection is reported no second stream is ever opened. While a take
// records it does not listen at all: the take keeps the input to itself.
class PitchDetectorTab : public DialogPage {
  Q_OBJECT

 public:
  static constexpr qsizetype kAnalysisBytes = 24576;
  // The needle's left edge at a deviation of 0 cents, and how far one cent moves it.
  static constexpr int kNeedleZero = 200;
  static constexpr int kPixelsPerCent = 3;

  using CaptureFactory = std::function<std::unique_ptr<recorder::Capture>()>;
  explicit PitchDetectorTab(const CaptureFactory& newCapture, QWidget* parent = nullptr);
  ~PitchDetectorTab() override;

  // Every change of the dialog's page selection (index 1 is this page), and once at start.
  void onTabChange(int selected);
  // While a take runs (or counts in) the page stays idle and says why.
  void setTakeRunning(bool running);

  bool isListening() const { return listening_; }
  QString noteText() const { return note_; }
  double frequency() const { return frequency_; }
  double deviation() const { return deviation_; }
  // "--- Hz" while there is no note, else the frequency with one decimal and " Hz".
  QString frequencyText() const;
  QColor stateColour() const;
  QColor noteColour() const;
  bool glows() const;
  // The needle's left edge in the meter, none while no needle is drawn.
  std::optional<int> needleLeft() const;
  // Why the page does not listen, if it says so.
  QString message() const;

 private:
  QCoro::Task<> follow();
  QCoro::Task<> startListening();
  QCoro::Task<> stopListening();
  void onChunk(const QByteArray& bytes);
  void analyzePitch(const QByteArray& bytes);
  void refresh();

  // The capture instance, made at the first start (opening the tuner costs nothing of the
  // input); shared with a start or stop in flight.
  std::shared_ptr<recorder::Capture> captureInstance();
  CaptureFactory newCapture_;
  std::shared_ptr<recorder::Capture> capture_;
  QMetaObject::Connection subscription_;
  QByteArray buffer_;
  int selected_ = 0;
  bool takeRunning_ = false;
  bool busy_ = false;       // a start or stop is under way
  bool streaming_ = false;  // a stream is open
  bool gaveUp_ =
      false;  // permission refused or the input failed: no new try until the page is selected again
  QString failure_;

  bool listening_ = false;
  double frequency_ = 0.0;
  QString note_ = QStringLiteral("--");
  double deviation_ = 0.0;

  GlowLabel* noteLabel_ = nullptr;
  QLabel* frequencyLabel_ = nullptr;
  QWidget* meter_ = nullptr;
  QLabel* messageLabel_ = nullptr;
};

}  // namespace ostinel::ui

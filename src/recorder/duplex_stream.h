#pragma once

#include <QByteArray>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

#include "recorder/capture_stream.h"
#include "recorder/take_writer.h"

namespace ostinel::recorder {

// Takes cut from what the output's own audio thread captured in the cycles it played (see
// DuplexInput): every frame arrives in order, numbered on the output's frames, so a take
// begins on the input frame heard with its output frame by the server's latencies alone, and
// holds every frame from there to its end. Nothing is measured, nothing is left out.
class DuplexStream final : public CaptureStream {
 public:
  // Throws std::runtime_error when the output captures nothing.
  DuplexStream(DuplexInput& input, int channels);
  ~DuplexStream() override;

  void beginTake(const QString& path, std::optional<std::int64_t> fromOutputFrame) override;
  std::optional<QString> finishTake() override;
  bool takeActive() const override { return takeActive_.load(); }
  int peak() const override { return peak_.load(); }
  std::optional<CaptureFault> fault() const override;
  // The output and the input are one cycle: a break of one is a break of both, and a take
  // cut from them never moves against the backing.
  const std::vector<TakeBreak>& takeBreaks() const override { return kNoBreaks; }

 private:
  void drain();
  void feedTake();
  std::int64_t firstKeptFrame() const { return nextFrame_ - kept_.size() / kFrameBytes; }

  static inline const std::vector<TakeBreak> kNoBreaks;
  static constexpr int kFrameBytes = 4;  // what the output captures: 16-bit stereo
  DuplexInput& input_;
  int channels_;
  QTimer poll_;
  QByteArray kept_;             // the latest frames, up to nextFrame_
  std::int64_t nextFrame_ = 0;  // the output frame the next one read is numbered with
  bool started_ = false;        // nextFrame_ is known
  std::atomic<int> peak_{0};
  std::atomic<bool> lost_{false};  // the output stopped capturing (set before takeActive_ drops)

  std::unique_ptr<TakeWriter> writer_;
  QString takePath_;
  std::optional<std::int64_t> takeNext_;  // the frame the take writes next, once it is known
  std::optional<std::int64_t> takeFromOutput_;
  std::atomic<bool> takeActive_{false};
};

}  // namespace ostinel::recorder

#pragma once

#include <QByteArray>
#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "recorder/capture.h"
#include "recorder/capture_stream.h"
#include "recorder/pulse_source.h"
#include "recorder/take_writer.h"

namespace ostinel::recorder {

// The running input: the device, a few seconds of what it heard, the relation of its frames
// to the output's, and the take being cut from it. Made, used and deleted on the capture
// thread; the atomics may be read anywhere.
//
// The relation: the input's frame G and the output's frame F are heard together when
// G = F + offset. Both streams run on the sound card's one clock, so the offset holds for as
// long as neither stream breaks; it is measured once, a second after the input opens (the
// earliest moment the server's timing reports give for the input, against the output's
// moment), and again as soon as the output's timing changes (another device, an underrun:
// the input ran on unbroken, so only the output's side is new). Every take, and the
// calibration, is cut at the same offset: what the calibration measures is exactly the
// shift each take needs.
//
// A take is placed once, by the relation as it held at its first frame, and from there holds
// every frame the input delivered, in order, to its end: what the musician played is never
// cut to follow the output. When the output breaks during a take (a dropout on a busy
// machine), the take keeps the input whole; the break is logged and its place in the take
// kept (takeBreaks), since from there the take may sound off against the backing by the
// break's length. A take waits in the kept frames until it is placed (a break just before
// its first frame takes up to a second to be known), and is written as it comes after that.
//
// Between takes the offset is measured again with every block, so that it is as good as the
// latest second of both streams makes it when the next take begins.
class InputStream final : public CaptureStream {
 public:
  // Throws std::runtime_error when the input will not open.
  InputStream(const std::optional<QString>& device, int sampleRate, int channels, OutputClock clock);
  ~InputStream() override;

  // Starts a take into `path` from the input frame heard with output frame
  // `fromOutputFrame` (see Capture::start). Throws when the file cannot be created.
  void beginTake(const QString& path, std::optional<std::int64_t> fromOutputFrame) override;
  // Ends the take: writes what it holds up to now, closes the file and answers its path.
  std::optional<QString> finishTake() override;
  // Where the output broke during the take (the latest one, also once it ended), in the
  // take's frames from its first.
  const std::vector<TakeBreak>& takeBreaks() const override { return takeBreaks_; }

  bool takeActive() const override { return takeActive_.load(); }
  int peak() const override { return peak_.load(); }
  // Why the take stopped by itself; none while it runs. Read anywhere.
  std::optional<CaptureFault> fault() const override;

 private:
  void drain();
  void relate(std::int64_t nowNs, bool now = false);  // now: whatever was measured so far
  // Places the take once it can be (finishing: with what is known), then writes what the
  // input delivered up to the take's end.
  void feedTake(bool finishing = false);
  void writeTake(std::int64_t from, std::int64_t to);
  void haltTake();
  std::int64_t firstKeptFrame() const { return framesRead_ - kept_.size() / frameBytes_; }

  QObject home_;  // on the capture thread, where the source's arrivals are read
  OutputClock clock_;
  int frameBytes_;
  int rate_;
  std::atomic<int> peak_{0};
  QString inputFailure_;  // set before inputFailed_
  std::atomic<bool> inputFailed_{false};

  std::int64_t framesRead_ = 0;
  QByteArray kept_;  // the latest frames, up to framesRead_

  // The relation: the earliest moment consistent with the blocks read since `measureFrom_`
  // for input frame 0, and the offset once it is measured, for the output's `epoch_`.
  std::int64_t measureFromNs_ = 0;
  // The input's candidates for when its frame 0 was heard (the server's timing reports), with
  // when they arrived: the earliest of the last second is the moment.
  struct Arrival {
    std::int64_t atNs;
    std::int64_t originNs;
  };
  std::array<Arrival, 64> arrivals_{};  // a second of reports, asked for every 20 ms
  std::size_t arrivalCount_ = 0;
  std::optional<std::int64_t> inputOrigin(std::int64_t nowNs) const;
  std::optional<std::int64_t> offset_;  // after the output's last break
  std::optional<std::uint64_t> epoch_;
  std::optional<std::int64_t> outputOriginNs_;  // the output's, as of the last relation
  // The output's breaks lately seen, in the order of their frames: from output frame fromFrame
  // on, it was heard `shift` frames later than before (earlier, below zero).
  struct OutputBreak {
    std::int64_t fromFrame;
    std::int64_t shift;
  };
  std::vector<OutputBreak> breaks_;
  std::vector<OutputBreak>::iterator breaksAfter(std::int64_t outputFrame);  // the first one later
  void noteBreak(const OutputTiming& output);
  void placeTake();
  bool firstFrameSettled() const;
  void noteTakeBreak(std::int64_t fromFrame, std::int64_t shift);
  std::optional<std::int64_t> relatedFrom_;  // the output frame of the relation last logged

  std::unique_ptr<TakeWriter> writer_;
  QString takePath_;
  std::optional<std::int64_t> takeFromOutput_;
  std::optional<std::int64_t> takeNext_;  // the input frame the take writes next, once placed
  std::optional<std::int64_t> takeEnd_;   // the input frame after its last, once it is ending
  bool takeRelated_ = false;              // placed by the relation
  std::int64_t takeFirstFrame_ = 0;       // the input frame it was placed on
  std::int64_t takeOffset_ = 0;           // the relation as of the output's latest break in it
  std::vector<TakeBreak> takeBreaks_;     // where the output broke, and by how much
  std::optional<std::int64_t> lastBreakFrom_;  // the output frame of the latest one
  std::int64_t takeBegunNs_ = 0;
  std::int64_t takeBegunFrame_ = 0;
  std::atomic<bool> takeActive_{false};

  std::unique_ptr<PulseSource> source_;  // last: it stops calling back before the rest goes
};

}  // namespace ostinel::recorder

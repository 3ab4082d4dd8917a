#include "recorder/duplex_stream.h"

#include <stdexcept>

#include "base/log.h"
#include "recorder/level.h"

namespace ostinel::recorder {
namespace {

const log::Logger kLog("AudioCapture");
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// How much of the input is kept: a take may begin this far back (the count-in's frame).
constexpr qsizetype kKeptFrames = 44100 * 8;

}  // namespace

DuplexStream::DuplexStream(DuplexInput& input, int channels) : input_(input), channels_(channels) {
  if (channels_ != 2) throw std::runtime_error("the output captures in stereo only");
  if (!input_.offsetFrames()) throw std::runtime_error("the audio output captures nothing");
  // What was captured before the input was opened is not this input's.
  std::int64_t first = 0;
  QByteArray stale;
  while (input_.read(first, stale)) stale.clear();
  poll_.setInterval(kPollInterval);
  QObject::connect(&poll_, &QTimer::timeout, [this] { drain(); });
  poll_.start();
}

DuplexStream::~DuplexStream() {
  if (writer_) finishTake();
}

std::optional<CaptureFault> DuplexStream::fault() const {
  if (writer_ && writer_->failed()) return CaptureFault{writer_->diskFull(), writer_->failure()};
  if (lost_.load()) return CaptureFault{false, QStringLiteral("the audio input is no longer usable")};
  return std::nullopt;
}

void DuplexStream::drain() {
  std::int64_t first = 0;
  QByteArray block;
  while (input_.read(first, block)) {
    if (!started_) {
      nextFrame_ = first;
      started_ = true;
    }
    if (first > nextFrame_) {
      // The reader fell so far behind that the audio thread could not hand these over: the
      // frames go on in their places, as silence, so what follows still lines up.
      const std::int64_t missing = first - nextFrame_;
      kLog.warning("The input lost " + std::to_string(missing) + " frames: the reader was too late");
      kept_.append(QByteArray(static_cast<qsizetype>(missing * kFrameBytes), '\0'));
      nextFrame_ = first;
    }
    if (first + block.size() / kFrameBytes <= nextFrame_) {
      block.clear();
      continue;  // already had
    }
    peak_ = peakOf(block.constData(), static_cast<std::size_t>(block.size()));
    kept_.append(block);
    nextFrame_ += block.size() / kFrameBytes;
    block.clear();
  }
  if (kept_.size() > 2 * kKeptFrames * kFrameBytes) kept_.remove(0, kept_.size() - kKeptFrames * kFrameBytes);
  if (!input_.offsetFrames() && !lost_.exchange(true)) {
    if (takeActive_.load()) kLog.severe("Recording stopped, the audio input failed: the output's server went away");
    takeActive_ = false;
  }
  feedTake();
}

void DuplexStream::beginTake(const QString& path, std::optional<std::int64_t> fromOutputFrame) {
  if (lost_.load()) throw std::runtime_error("the audio input is no longer usable");
  drain();  // what arrived until now belongs before the take
  writer_ = std::make_unique<TakeWriter>(path, 44100, channels_);
  takePath_ = path;
  takeFromOutput_ = fromOutputFrame;
  takeNext_.reset();
  const std::optional<std::int64_t> offset = input_.offsetFrames();
  if (fromOutputFrame && offset) {
    takeNext_ = *fromOutputFrame + *offset;
    kLog.info("Take placed on the output by the server's latencies: input frame = output frame + " +
              std::to_string(*offset));
  } else if (started_) {
    takeNext_ = nextFrame_;  // nothing to line up with: from now on
  }
  takeActive_ = true;
  feedTake();
}

void DuplexStream::feedTake() {
  if (!writer_ || !takeActive_.load()) return;
  if (!takeNext_) {
    if (!started_) return;
    takeNext_ = firstKeptFrame();
  }
  const std::int64_t kept = firstKeptFrame();
  if (*takeNext_ < kept) {
    // Before the first frame the input holds (the take begins before it was opened): silence.
    const std::int64_t silent = std::min(nextFrame_, kept) - *takeNext_;
    writer_->push(QByteArray(static_cast<qsizetype>(silent * kFrameBytes), '\0'));
    *takeNext_ += silent;
  }
  if (*takeNext_ < nextFrame_) {
    writer_->push(kept_.mid(static_cast<qsizetype>((*takeNext_ - kept) * kFrameBytes),
                            static_cast<qsizetype>((nextFrame_ - *takeNext_) * kFrameBytes)));
    takeNext_ = nextFrame_;
  }
  if (writer_->failed()) takeActive_ = false;
}

std::optional<QString> DuplexStream::finishTake() {
  if (!writer_) return std::nullopt;
  drain();
  takeActive_ = false;
  writer_->finish();
  writer_.reset();
  return takePath_;
}

}  // namespace ostinel::recorder

/*
 * Renders a MixPlan as stereo float batches and either measures them or converts and writes them
 * as a file. overBatches drives both measureMix and writeMix: two batch slots alternate, one
 * rendered on another thread while the caller's callback consumes the other, with cancellation
 * checked between batches. writeMix tallies peak and clipped samples before clamping, feeds the
 * clamped samples to an optional background loudness meter, and hands them to a Sink chosen by
 * sinkFor; each sink needs finish after its last write. writeMixHere skips threads and
 * measurement, and the gain helpers turn a measurement into a linear factor.
 */
#include "project/mix_writer.h"

#include <QFileDevice>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dsp/background_loudness.h"
#include "dsp/mix_sample.h"
#include "dsp/pcm_file_writer.h"
#include "dsp/wav_format.h"
#include "project/mp3_encoder.h"

namespace ostinel::project {
namespace {

using Container = AudioFileKind::Container;

// 1.5 s: long enough for the threads to share, short enough for Cancel to answer at once.
constexpr std::int64_t kBatchFrames = 1 << 16;

int threads() {
  // hardware_concurrency may report 0 when unknown; the clamp turns that into 1 and caps rendering
  // at 4 threads.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// One batch of planar float samples; both channels always hold the same count.
struct Batch {
  std::vector<float> left;
  std::vector<float> right;
  std::size_t size() const { return left.size(); }
};

// Hands every batch of the first `frames` frames of the float mix to `consume` in order, on
// this thread, while the next one is rendered on others.
template <typename Consume>
void overBatches(const dsp::MixPlan& plan, std::int64_t frames, WorkProgress* progress, Consume consume) {
  std::array<Batch, 2> batches;
  auto render = [&plan, &batches, frames](std::size_t which, std::int64_t begin) {
    Batch& batch = batches[which];
    // The last batch is short: with 100 000 frames the batches hold 65 536 and 34 464 frames.
    const auto count = static_cast<std::size_t>(std::min(frames, begin + kBatchFrames) - begin);
    batch.left.assign(count, 0.0f);  // silence past the plan's end
    batch.right.assign(count, 0.0f);
    plan.renderFloatRange(begin, begin + static_cast<std::int64_t>(count), batch.left.data(), batch.right.data(),
                          threads());
  };
  // The first batch renders before the loop starts. If the loop throws, this std::async future
  // still waits in its destructor for the render in flight, and it is destroyed before batches, so
  // the render never writes into freed slots.
  std::future<void> next = std::async(std::launch::async, render, 0, 0);
  for (std::int64_t begin = 0, k = 0; begin < frames; begin += kBatchFrames, ++k) {
    next.get();
    if (progress) progress->throwIfCancelled();
    // The next batch starts only once this one is ready, and goes into the other slot, whose
    // contents were consumed on the previous round.
    if (begin + kBatchFrames < frames)
      next = std::async(std::launch::async, render, (k + 1) % 2, begin + kBatchFrames);
    Batch& batch = batches[static_cast<std::size_t>(k % 2)];
    consume(batch);
    if (progress)
      progress->set(static_cast<std::uint64_t>(begin) + batch.size(), static_cast<std::uint64_t>(frames));
  }
}

void tally(const std::vector<float>& samples, MixMeasurement& into) {
  for (const float v : samples) {
    into.peak = std::max(into.peak, static_cast<double>(std::fabs(v)));  // a NaN changes nothing
    if (dsp::isOverFullScale(v)) ++into.clippedSamples;
  }
}

void clampInPlace(std::vector<float>& samples) {
  for (float& v : samples) v = static_cast<float>(dsp::clampedMixSample(v));
}

// A short write counts as failure; the device's error text goes into the message.
void put(QIODevice& out, const void* data, qint64 size) {
  if (out.write(static_cast<const char*>(data), size) != size) {
    throw std::runtime_error("Cannot write the exported file: " + out.errorString().toStdString());
  }
}

// Where the converted batches go, one kind of file each.
class Sink {
 public:
  virtual ~Sink() = default;
  // Receives samples already clamped to full scale.
  virtual void write(const Batch& clamped) = 0;
  // Called once after the last batch; the default has nothing to flush.
  virtual void finish() {}
};

class Wav16Sink final : public Sink {
 public:
  Wav16Sink(QIODevice& out, std::int64_t frames, int rate) : out_(out) {
    static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");
    // Four bytes per frame: two channels of 16 bits.
    const std::uint64_t dataSize = static_cast<std::uint64_t>(frames) * 4;
    // The RIFF size field holds dataSize + 36 in 32 bits; at 44 100 Hz that allows about 1.07
    // billion frames, some 6.8 hours.
    if (dataSize > 0xFFFFFFFFull - 36) throw std::length_error("The mix is too long for a WAV file");
    const auto header =
        dsp::canonicalWavHeader(static_cast<std::uint32_t>(dataSize), static_cast<std::uint32_t>(rate), 2);
    // The header with its final sizes goes out before any sample, which is why the frame count
    // must be known when the sink is built.
    put(out_, header.data(), static_cast<qint64>(header.size()));
  }
  void write(const Batch& batch) override {
    // Interleaved left then right; the byte count written is twice the sample count.
    samples_.resize(batch.size() * 2);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      samples_[2 * i] = dsp::pcm16FromMix(batch.left[i]);
      samples_[2 * i + 1] = dsp::pcm16FromMix(batch.right[i]);
    }
    put(out_, samples_.data(), static_cast<qint64>(samples_.size() * 2));
  }

 private:
  QIODevice& out_;
  std::vector<std::int16_t> samples_;
};

class LibsndfileSink final : public Sink {
 public:
  // The descriptor check runs while writer_ is built, so an unsuitable device throws before
  // anything is written.
  LibsndfileSink(QIODevice& out, AudioFileKind kind, int rate)
      : writer_(descriptorOf(out), kind.container == Container::flac ? dsp::PcmContainer::flac : dsp::PcmContainer::wav,
                kind.bits, rate),
        bits_(kind.bits) {}
  void write(const Batch& batch) override {
    const std::size_t n = batch.size();
    // bits_ is 16 or 24 here because sinkFor rejects other widths; 24-bit samples travel in 32-bit
    // integers.
    if (bits_ == 16) {
      samples16_.resize(n * 2);
      for (std::size_t i = 0; i < n; ++i) {
        samples16_[2 * i] = dsp::pcm16FromMix(batch.left[i]);
        samples16_[2 * i + 1] = dsp::pcm16FromMix(batch.right[i]);
      }
      writer_.write16(samples16_);
    } else {
      samples24_.resize(n * 2);
      for (std::size_t i = 0; i < n; ++i) {
        samples24_[2 * i] = dsp::pcm24FromMix(batch.left[i]);
        samples24_[2 * i + 1] = dsp::pcm24FromMix(batch.right[i]);
      }
      writer_.write24(samples24_);
    }
  }
  void finish() override { writer_.finish(); }

 private:
  static int descriptorOf(QIODevice& out) {
    auto* file = qobject_cast<QFileDevice*>(&out);
    // libsndfile writes through the file's descriptor, not through the QIODevice, so the device
    // must be a file with an open handle at position 0.
    if (!file || file->handle() < 0 || file->pos() != 0)
      throw std::logic_error("FLAC and 24-bit WAV are written into a file just opened");
    return file->handle();
  }
  dsp::PcmFileWriter writer_;
  int bits_;
  std::vector<std::int16_t> samples16_;
  std::vector<std::int32_t> samples24_;
};

class Mp3Sink final : public Sink {
 public:
  Mp3Sink(QIODevice& out, int rate) : encoder_(rate, &out) {}
  // The encoder takes separate channels, so each is converted into its own 16-bit buffer.
  void write(const Batch& batch) override {
    left_.resize(batch.size());
    right_.resize(batch.size());
    std::transform(batch.left.begin(), batch.left.end(), left_.begin(), dsp::pcm16FromMix);
    std::transform(batch.right.begin(), batch.right.end(), right_.begin(), dsp::pcm16FromMix);
    encoder_.encode(left_, right_);
  }
  void finish() override { encoder_.finish(); }

 private:
  Mp3Encoder encoder_;
  std::vector<std::int16_t> left_;
  std::vector<std::int16_t> right_;
};

std::unique_ptr<Sink> sinkFor(AudioFileKind kind, QIODevice& out, const dsp::MixPlan& plan, std::int64_t frames) {
  // MP3 is tested first, so its bits are never validated.
  if (kind.container == Container::mp3) return std::make_unique<Mp3Sink>(out, plan.sampleRate());
  if (kind.bits != 16 && kind.bits != 24) throw std::invalid_argument("An export is of 16 or 24 bits");
  // Only 16-bit WAV uses the own writer; FLAC at either width and 24-bit WAV go through
  // libsndfile.
  if (kind.container == Container::wav && kind.bits == 16)
    return std::make_unique<Wav16Sink>(out, frames, plan.sampleRate());
  return std::make_unique<LibsndfileSink>(out, kind, plan.sampleRate());
}

}  // namespace

MixMeasurement measureMix(const dsp::MixPlan& plan, bool withLoudness, WorkProgress* progress) {
  MixMeasurement measured;
  // A mix that cannot reach full scale clips nothing: no pass is needed to count it.
  if (!withLoudness && plan.peakBound() <= 1.0) {
    // The reported peak is then the plan's bound, not a measured sample.
    measured.peak = plan.peakBound();
    return measured;
  }
  std::optional<dsp::BackgroundLoudness> meter;
  if (withLoudness) meter.emplace(plan.sampleRate());
  // The loudness before the clip: a gain that lowers the mix lowers all of it.
  overBatches(plan, plan.frameCount(), progress, [&](Batch& batch) {
    tally(batch.left, measured);
    tally(batch.right, measured);
    if (meter) meter->add(batch.left.data(), batch.right.data(), batch.size());
  });
  if (meter) {
    const dsp::LoudnessMeter& read = meter->finish();
    measured.loudnessLufs = read.integratedLufs();
    measured.truePeakDb = read.truePeakDb();
  }
  return measured;
}

MixMeasurement writeMix(const dsp::MixPlan& plan, AudioFileKind kind, QIODevice& out, WorkProgress* progress,
                        std::int64_t frames, bool withLoudness) {
  // A negative count selects the plan's own length; a larger one pads with silence, since each
  // batch is zeroed before it is rendered.
  if (frames < 0) frames = plan.frameCount();
  MixMeasurement measured;
  std::optional<dsp::BackgroundLoudness> meter;  // measures on its own thread as the file is written
  if (withLoudness) meter.emplace(plan.sampleRate());
  // The sink is built before rendering starts, so a header that cannot be written or a device
  // libsndfile cannot use fails before any mixing.
  const std::unique_ptr<Sink> sink = sinkFor(kind, out, plan, frames);
  overBatches(plan, frames, progress, [&](Batch& batch) {
    // Peak and clips are tallied before the clamp, so they describe the float mix rather than the
    // file.
    tally(batch.left, measured);
    tally(batch.right, measured);
    clampInPlace(batch.left);
    clampInPlace(batch.right);
    if (meter) meter->add(batch.left.data(), batch.right.data(), batch.size());  // measured while written
    sink->write(batch);
  });
  // finish flushes the encoder or libsndfile after the last batch; the meter is read only once
  // writing is done.
  sink->finish();
  if (meter) {
    const dsp::LoudnessMeter& read = meter->finish();
    measured.loudnessLufs = read.integratedLufs();
    measured.truePeakDb = read.truePeakDb();
  }
  return measured;
}

void writeMixHere(const dsp::MixPlan& plan, AudioFileKind kind, QIODevice& out, std::int64_t frames,
                  const std::function<void(std::int64_t)>& written) {
  // Blocks that stay in the cache; the conversions clip as they go.
  constexpr std::int64_t kBlockFrames = 1 << 14;
  const std::unique_ptr<Sink> sink = sinkFor(kind, out, plan, frames);
  Batch batch;
  // Runs wholly on this thread, with one reused batch and no async render.
  for (std::int64_t begin = 0; begin < frames; begin += kBlockFrames) {
    const auto count = static_cast<std::size_t>(std::min(frames, begin + kBlockFrames) - begin);
    batch.left.resize(count);
    batch.right.resize(count);
    plan.renderFloat(begin, begin + static_cast<std::int64_t>(count), batch.left.data(), batch.right.data());
    sink->write(batch);
    // The callback hears each block's frame count after the block is written; an exception from it
    // leaves finish uncalled.
    written(static_cast<std::int64_t>(count));
  }
  sink->finish();
}

double normalizeGain(const MixMeasurement& measured, double targetLufs, double ceilingDb) {
  // The default -infinity loudness marks a silent or unmeasured mix, which keeps unit gain.
  if (!std::isfinite(measured.loudnessLufs)) return 1.0;
  // Decibels to a linear factor: a mix at -20 LUFS with a target of -14 gets 10^(6/20), about 2.0.
  const double toTarget = std::pow(10.0, (targetLufs - measured.loudnessLufs) / 20.0);
  if (!std::isfinite(measured.truePeakDb)) return toTarget;
  // With a true peak of -3 dB and the default ceiling of -1, the ceiling allows 10^(2/20), about
  // 1.26, and the smaller factor wins.
  const double toCeiling = std::pow(10.0, (ceilingDb - measured.truePeakDb) / 20.0);
  return std::min(toTarget, toCeiling);
}

double gainAgainstClipping(const MixMeasurement& measured) {
  // A hair under full scale: the sums are rounded to floats after the gain.
  constexpr double kMargin = 0.9999;
  // A peak of 2.0 gives 0.9999 / 2 = 0.49995; peaks at or under 1.0 keep unit gain.
  return measured.peak > 1.0 ? kMargin / measured.peak : 1.0;
}

}  // namespace ostinel::project

#pragma once

#include <QIODevice>
#include <cstdint>
#include <functional>
#include <limits>

#include "base/work_progress.h"
#include "dsp/mix_plan.h"

namespace ostinel::project {

// The file an export writes: WAV or FLAC of 16 or 24 bits, or MP3 (whose `bits` count for
// nothing).
struct AudioFileKind {
  enum class Container { wav, flac, mp3 };
  Container container = Container::wav;
  int bits = 16;
  bool operator==(const AudioFileKind&) const = default;
};

// What one pass over a mix found, before or while it was written.
struct MixMeasurement {
  std::int64_t clippedSamples = 0;  // samples over full scale before the clip, both channels
  double peak = 0.0;                // the highest sample of the float mix, full scale at 1.0
  double loudnessLufs = -std::numeric_limits<double>::infinity();  // integrated; -inf: none
  double truePeakDb = -std::numeric_limits<double>::infinity();
};

// A pass that mixes and measures without writing: the clips and the peak always, the
// loudness and the true peak when `withLoudness` (they cost more). Without the loudness, a
// mix that cannot reach full scale (MixPlan::peakBound) is not mixed at all: nothing clips,
// and the peak is that bound. `progress` hears how far
// it is and stops it with WorkCancelled. Blocking; throws what the mix throws.
MixMeasurement measureMix(const dsp::MixPlan& plan, bool withLoudness, WorkProgress* progress = nullptr);

// The mix written into `out` as `kind` says, measured as it is written (the loudness and
// true peak of what the file holds, and the samples the conversion clipped). 16-bit WAV
// through our own canonical header; 24-bit WAV and FLAC through libsndfile, which needs
// `out` to be a file (QFile) just opened and empty; MP3 through LAME. The mix is rendered
// over several threads while the previous block is converted and written. Throws
// std::runtime_error when `out` refuses a write, Mp3EncodeError, or what the mix throws.
// `frames` sets the file's length (silence after the mix's end); negative: the mix's own.
// Without `withLoudness` only the clips and the peak are counted (the loudness meter, on a
// thread of its own beside the writing, still costs several times the rest of the pass).
MixMeasurement writeMix(const dsp::MixPlan& plan, AudioFileKind kind, QIODevice& out,
                        WorkProgress* progress = nullptr, std::int64_t frames = -1, bool withLoudness = true);

// The mix written into `out` as writeMix writes it, unmeasured and rendered on this thread
// alone: for work that writes several files side by side. `written` hears the frames of each
// block once it is written, and may throw to stop (WorkCancelled).
void writeMixHere(const dsp::MixPlan& plan, AudioFileKind kind, QIODevice& out, std::int64_t frames,
                  const std::function<void(std::int64_t)>& written);

// The gain that brings a mix measured at `measured` to `targetLufs`, or lower when the true
// peak would otherwise pass `ceilingDb`: the smaller of the two. 1.0 for a silent mix.
double normalizeGain(const MixMeasurement& measured, double targetLufs, double ceilingDb = -1.0);

// The gain that brings the mix's highest sample just to full scale, so nothing clips; 1.0
// when nothing goes over.
double gainAgainstClipping(const MixMeasurement& measured);

}  // namespace ostinel::project

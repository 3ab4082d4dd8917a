/*
 * Turns a list of track settings into a mix that can be rendered piecewise. load drops muted and
 * silent tracks and those whose file is missing, opens the rest in parallel, then walks the
 * audible tracks in list order, taking the opened results in the same order. It prints each report
 * and works out every track's start offset and the longest remaining length. renderFloat sums the
 * tracks block by block into float buffers, and render converts those sums to 16-bit samples at a
 * stride. The range methods hand 65536-frame chunks to several threads through inParallel, which
 * rethrows the first failure on the caller's thread.
 */
#include "dsp/mix_plan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "base/console.h"
#include "dsp/audio_file_error.h"
#include "dsp/audio_source.h"
#include "dsp/mix_sample.h"
#include "dsp/truncated_chunk_error.h"
#include "dsp/wav_reader_p.h"

namespace ostinel::dsp {
namespace {

constexpr std::int64_t kBlockFrames = 8192;

bool isFile(const std::string& path) {
  std::error_code error;
  // The error_code overload turns a path that cannot be checked into "not a file" instead of an
  // exception; a directory also counts as not a file.
  return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

void print(const std::string& line) {
  console::printLine(line);
}

double sampleValue(std::int16_t v) {
  // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under +1.0.
  return v / 32768.0;
}
double sampleValue(float v) {
  return v;
}

// Adds `count` frames into the accumulators. A second channel feeds the right side only for
// a stereo source; a mono one feeds both.
template <typename Sample, bool kStereo>
void addFrames(const Sample* in, std::int64_t count, double leftGain, double rightGain, double volume,
               float* left, float* right) {
  constexpr std::size_t kChannels = kStereo ? 2 : 1;
  for (std::int64_t i = 0; i < count; ++i) {
    const Sample* p = in + static_cast<std::size_t>(i) * kChannels;
    const double first = sampleValue(p[0]);
    // A mono source gives the same sample to both sides.
    const double second = kStereo ? sampleValue(p[1]) : first;
    // Each addition is made in double and stored as float, so the running sum is rounded once per
    // track.
    left[i] = static_cast<float>(static_cast<double>(left[i]) + first * leftGain * volume);
    right[i] = static_cast<float>(static_cast<double>(right[i]) + second * rightGain * volume);
  }
}

// Reports a refused file as the mixer always has; true when the track is just left out,
// false when the refusal must end the mix.
bool reportRefusal(const AudioFileError& e, const std::string& path) {
  if (e.header()) print(detail::parsedHeaderLine(*e.header()));
  switch (e.kind()) {
    case AudioFileError::Kind::unsupported:
      print("Mixer: " + std::string(e.what()) + " for " + path);
      return true;
    case AudioFileError::Kind::notAudio:
      print(dynamic_cast<const TruncatedChunkError*>(&e) ? e.what() : "Mixer: " + std::string(e.what()));
      print("Mixer: Failed to parse WAV header for " + path);
      return true;
    // Every other kind ends the mix: the caller rethrows it.
    default: return false;
  }
}

// The sources of the tracks' files, opened side by side (opening decodes every file that is
// not a 16-bit WAV at the mix rate); a refusal is kept for the report in list order.
struct Opened {
  AudioSourceRef source;
  std::exception_ptr failure;
};

std::vector<Opened> openAll(const std::vector<std::string>& paths) {
  std::vector<Opened> opened(paths.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // Each thread claims the next index from the atomic counter, so each slot of `opened` is
    // written by exactly one thread and needs no lock.
    for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
      try {
        opened[i].source = openAudioFileForPass(paths[i]);
      } catch (...) {
        // Capturing the failure in its slot lets the other files still open, and lets load report
        // the failures in list order.
        opened[i].failure = std::current_exception();
      }
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(paths.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::jthread> helpers;
  for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  return opened;
}

// Scratch space for the frames of one block that are read from a file.
struct Scratch {
  std::vector<std::int16_t> int16 = std::vector<std::int16_t>(2 * kBlockFrames);
  std::vector<float> float32 = std::vector<float>(2 * kBlockFrames);
};

}  // namespace

struct MixPlan::Track {
  AudioSourceRef source;
  bool stereo = false;
  double volume = 1.0;
  double pan = 0.0;
  std::int64_t startFrame = 0;
  std::int64_t frames = 0;

  // Frames [first, first + count) of the source, from memory or read into `scratch`.
  template <typename Sample>
  const Sample* samples(std::int64_t first, std::int64_t count, std::span<const Sample> memory,
                        std::vector<Sample>& scratch) const {
    const auto channels = static_cast<std::size_t>(stereo ? 2 : 1);
    // A source held in memory is read in place; the offset counts channels, so stereo frame 10
    // starts at element 20.
    if (!memory.empty()) return memory.data() + static_cast<std::size_t>(first) * channels;
    source->read(first, count, scratch.data());
    return scratch.data();
  }

  void addTo(std::int64_t begin, std::int64_t end, float* left, float* right, Scratch& scratch) const {
    // In mix time a track ends at frames - startFrame: with 1000 frames and startFrame 100 it
    // covers mix frames 0 .. 900.
    const std::int64_t stop = std::min(end, frames - startFrame);
    if (stop <= begin) return;
    // Balance law: pan 0.25 gives left 0.75 and right 1.0; pan -0.5 gives left 1.0 and right 0.5.
    const double leftGain = pan >= 0 ? 1 - pan : 1.0;
    const double rightGain = pan >= 0 ? 1.0 : 1 + pan;
    // Mix frame `begin` reads source frame startFrame + begin, which drops the first startFrame
    // frames.
    const std::int64_t first = startFrame + begin;
    const std::int64_t count = stop - begin;
    if (source->format().sampleType == SampleType::int16) {
      const std::int16_t* in = samples(first, count, source->int16InMemory(), scratch.int16);
      (stereo ? addFrames<std::int16_t, true>
              : addFrames<std::int16_t, false>)(in, count, leftGain, rightGain, volume, left, right);
    } else {
      const float* in = samples(first, count, source->floatInMemory(), scratch.float32);
      (stereo ? addFrames<float, true> : addFrames<float, false>)(in, count, leftGain, rightGain, volume,
                                                                  left, right);
    }
  }
};

MixPlan::MixPlan() = default;
MixPlan::MixPlan(MixPlan&&) noexcept = default;
MixPlan& MixPlan::operator=(MixPlan&&) noexcept = default;
MixPlan::~MixPlan() = default;

std::size_t MixPlan::trackCount() const {
  return tracks_.size();
}

MixPlan MixPlan::load(const std::vector<TrackData>& tracks, double masterVolume) {
  MixPlan plan;
  plan.sampleRate_ = kMixRate;
  std::vector<const TrackData*> audible;
  std::vector<std::string> paths;
  for (const TrackData& data : tracks) {
    // The negated comparison also skips a NaN volume.
    if (data.isMuted || !(data.volume > 0.0)) continue;
    audible.push_back(&data);
    // An empty path marks a missing file; `paths` stays index-aligned with `audible`.
    paths.push_back(isFile(data.audioFilePath) ? data.audioFilePath : std::string());
  }
  std::vector<std::string> existing;
  for (const std::string& path : paths) {
    if (!path.empty()) existing.push_back(path);
  }
  // Only existing files are opened, so `opened` holds one entry per non-empty entry of `paths`, in
  // the same order; `next` steps through it in step below.
  std::vector<Opened> opened = openAll(existing);

  auto next = opened.begin();
  for (std::size_t i = 0; i < audible.size(); ++i) {
    const TrackData& data = *audible[i];
    const std::string& path = data.audioFilePath;
    if (paths[i].empty()) {
      print("Mixer: File not found: " + path);
      continue;
    }
    Opened& open = *next++;
    if (open.failure) {
      try {
        // Rethrown to be caught by type. Anything other than AudioFileError, and any refusal that
        // ends the mix, leaves load.
        std::rethrow_exception(open.failure);
      } catch (const AudioFileError& e) {
        if (reportRefusal(e, path)) continue;
        throw;
      }
    }
    const AudioSourceRef& source = open.source;
    const FileFormat& file = source->file();
    if (file.isWav) print(detail::parsedHeaderLine(file));
    if (source->isDecoded()) {
      print("Mixer: Decoded " + path + " (Channels=" + std::to_string(file.channels) +
            ", Rate=" + std::to_string(file.sampleRate) + ")");
    }
    Track track;
    track.stereo = source->format().channels == 2;
    track.frames = source->format().frames;
    track.source = source;
    track.volume = data.volume * masterVolume;
    track.pan = data.pan;
    // Corrections under 1 ms, negative ones included, leave startFrame at 0. At a rate of 48000
    // Hz, 12.5 ms would give round(600.0) = 600 frames.
    if (data.latencyCorrection >= 1) {
      const auto start = static_cast<std::int64_t>(std::round(data.latencyCorrection / 1000.0 * kMixRate));
      // The clamp keeps frames - startFrame from going negative. A correction longer than the
      // track leaves it with no frames, but it still counts as a track.
      track.startFrame = std::clamp<std::int64_t>(start, 0, track.frames);
    }
    plan.frameCount_ = std::max(plan.frameCount_, track.frames - track.startFrame);
    plan.tracks_.push_back(std::move(track));
  }
  if (plan.tracks_.empty()) {
    plan.frameCount_ = 0;
  } else {
    print("Mixer: Mixing " + std::to_string(plan.tracks_.size()) +
          " tracks. Max Frames: " + std::to_string(plan.frameCount_) + ".");
  }
  return plan;
}

void MixPlan::renderFloat(std::int64_t begin, std::int64_t end, float* left, float* right) const {
  // The scratch belongs to each call, so chunks rendered at once on different threads never share
  // read buffers.
  Scratch scratch;
  for (std::int64_t block = begin; block < end; block += kBlockFrames) {
    const std::int64_t blockEnd = std::min(end, block + kBlockFrames);
    const auto at = static_cast<std::size_t>(block - begin);
    // The block is zeroed because addTo only adds; where every track has ended, the block stays
    // silent.
    std::fill_n(left + at, blockEnd - block, 0.0f);
    std::fill_n(right + at, blockEnd - block, 0.0f);
    for (const Track& track : tracks_) track.addTo(block, blockEnd, left + at, right + at, scratch);
  }
}

void MixPlan::render(std::int64_t begin, std::int64_t end, std::int16_t* left, std::int16_t* right,
                     std::size_t stride) const {
  // One block's room is enough, since renderFloat is called one block at a time.
  std::vector<float> sumLeft(kBlockFrames);
  std::vector<float> sumRight(kBlockFrames);
  for (std::int64_t block = begin; block < end; block += kBlockFrames) {
    const std::int64_t blockEnd = std::min(end, block + kBlockFrames);
    const auto count = static_cast<std::size_t>(blockEnd - block);
    renderFloat(block, blockEnd, sumLeft.data(), sumRight.data());
    // The output index is scaled by the stride: with stride 2, left = buf and right = buf + 1, the
    // frames interleave.
    const std::size_t at = static_cast<std::size_t>(block - begin) * stride;
    for (std::size_t i = 0; i < count; ++i) {
      left[at + i * stride] = pcm16FromMix(sumLeft[i]);
      right[at + i * stride] = pcm16FromMix(sumRight[i]);
    }
  }
}

double MixPlan::peakBound() const {
  double bound = 0.0;
  for (const Track& track : tracks_) {
    if (track.source->format().sampleType != SampleType::int16)
      return std::numeric_limits<double>::infinity();
    // A 16-bit sample is at most 1.0 in magnitude after the division, and pan gains are at most
    // 1.0, so each track adds at most |volume|.
    bound += std::fabs(track.volume);
  }
  return bound;
}

void MixPlan::applyGain(double gain) {
  // The volume already includes the master volume from load, so the gain multiplies the whole
  // product.
  for (Track& track : tracks_) track.volume *= gain;
}

void MixPlan::renderAll(std::int16_t* left, std::int16_t* right, std::size_t stride, int threads) const {
  renderRange(0, frameCount_, left, right, stride, threads);
}

void MixPlan::renderRange(std::int64_t begin, std::int64_t end, std::int16_t* left, std::int16_t* right,
                          std::size_t stride, int threads) const {
  // The end is clamped to the mix length, so frames past it are never written; a begin at or past
  // it renders nothing.
  inParallel(begin, std::min(end, frameCount_), threads, [&](std::int64_t from, std::int64_t to) {
    // Offsets are taken from `begin` because the buffers hold just the requested range.
    const auto at = static_cast<std::size_t>(from - begin) * stride;
    render(from, to, left + at, right + at, stride);
  });
}

void MixPlan::renderFloatRange(std::int64_t begin, std::int64_t end, float* left, float* right,
                               int threads) const {
  inParallel(begin, std::min(end, frameCount_), threads, [&](std::int64_t from, std::int64_t to) {
    const auto at = static_cast<std::size_t>(from - begin);
    renderFloat(from, to, left + at, right + at);
  });
}

void MixPlan::inParallel(std::int64_t begin, std::int64_t end, int threads,
                         const std::function<void(std::int64_t, std::int64_t)>& renderChunk) {
  // 65536 frames is eight render blocks of 8192.
  constexpr std::int64_t kChunk = 1 << 16;
  std::atomic<std::int64_t> next{begin};
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      for (std::int64_t from; (from = next.fetch_add(kChunk)) < end;) renderChunk(from, std::min(end, from + kChunk));
    } catch (...) {
      // The other threads get a value at or past `end` from their next fetch_add and stop, but a
      // chunk already started runs to its end.
      next = end;  // the others stop at their next chunk
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    // The jthreads join at the end of this scope, so `failure` is read only after every worker has
    // finished.
    std::vector<std::jthread> helpers;
    // Helpers are started only for chunks beyond the first. A 150000-frame range starts helpers
    // for i = 1 and i = 2 (65536 and 131072 are below 150000), so three workers share its three
    // chunks.
    for (int i = 1; i < threads && i * kChunk < end - begin; ++i) helpers.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ostinel::dsp

#include "project/mixdown_export.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include "dsp/mix_plan.h"
#include "dsp/wav_format.h"
#include "project/mp3_encoder.h"

namespace ostinel::project {
namespace {

struct Block {
  std::vector<std::int16_t> left;
  std::vector<std::int16_t> right;
};

int threads() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

}  // namespace

std::vector<dsp::TrackData> mixdownTracks(const std::vector<ProjectTrack>& tracks) {
  std::vector<dsp::TrackData> selected;
  for (const ProjectTrack& track : tracks) {
    if (!track.audioFilePath || track.isMuted) continue;
    selected.push_back({.audioFilePath = track.audioFilePath->toStdString(),
                        .volume = track.volume,
                        .pan = track.pan,
                        .isMuted = false,
                        .latencyCorrection = track.latencyCorrection});
  }
  return selected;
}

std::optional<QByteArray> renderMixdownWav(const std::vector<dsp::TrackData>& tracks) {
  static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");
  const dsp::MixPlan plan = dsp::MixPlan::load(tracks);
  if (plan.frameCount() == 0) return std::nullopt;
  const std::uint64_t dataSize = static_cast<std::uint64_t>(plan.frameCount()) * 4;
  if (dataSize > 0xFFFFFFFFull - 36) throw std::length_error("The mix is too long for a WAV file");
  QByteArray wav(static_cast<qsizetype>(dsp::kWavHeaderSize + dataSize), Qt::Uninitialized);
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(dataSize),
                                              static_cast<std::uint32_t>(plan.sampleRate()), 2);
  std::memcpy(wav.data(), header.data(), header.size());
  auto* frames = reinterpret_cast<std::int16_t*>(wav.data() + dsp::kWavHeaderSize);
  plan.renderAll(frames, frames + 1, 2, threads());
  return wav;
}

std::optional<QByteArray> renderMixdownMp3(const std::vector<dsp::TrackData>& tracks,
                                           const std::function<void()>& beforeEncoding) {
  const dsp::MixPlan plan = dsp::MixPlan::load(tracks);
  const std::int64_t frames = plan.frameCount();
  if (frames == 0) return std::nullopt;
  if (beforeEncoding) beforeEncoding();
  Mp3Encoder encoder(plan.sampleRate());
  constexpr std::int64_t kBlockFrames = 1 << 16;
  auto render = [&plan, frames](std::int64_t begin) {
    const auto count = static_cast<std::size_t>(std::min(frames, begin + kBlockFrames) - begin);
    Block block{std::vector<std::int16_t>(count), std::vector<std::int16_t>(count)};
    plan.render(begin, begin + static_cast<std::int64_t>(count), block.left.data(), block.right.data(), 1);
    return block;
  };
  std::future<Block> next = std::async(std::launch::async, render, 0);
  for (std::int64_t begin = 0; begin < frames; begin += kBlockFrames) {
    Block block = next.get();
    if (begin + kBlockFrames < frames) next = std::async(std::launch::async, render, begin + kBlockFrames);
    encoder.encode(block.left, block.right);
  }
  return encoder.finish();
}

bool isWavFile(const QByteArray& bytes) {
  return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
}

}  // namespace ostinel::project

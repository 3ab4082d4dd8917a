#include "project/mixdown_export.h"

#include <QFile>
#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include "dsp/audio_file_error.h"
#include "dsp/audio_source.h"
#include "dsp/mix_plan.h"
#include "dsp/track_gain.h"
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

// The one track's file as it stands, when mixing it would change nothing but the layout of
// its samples; none otherwise (the mix then reports whatever is wrong with the file).
std::optional<QByteArray> unchangedFile(const std::vector<dsp::TrackData>& tracks, double masterVolume) {
  if (tracks.size() != 1 || masterVolume != 1.0) return std::nullopt;
  const dsp::TrackData& track = tracks.front();
  if (track.isMuted || track.volume != 1.0 || track.pan != 0.0 || track.latencyCorrection >= 1)
    return std::nullopt;
  try {
    const dsp::AudioSourceRef source = dsp::openAudioFile(track.audioFilePath);
    if (source->isDecoded() || source->file().channels > 2) return std::nullopt;
  } catch (const dsp::AudioFileError&) {
    return std::nullopt;
  }
  QFile file(QString::fromStdString(track.audioFilePath));
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Cannot open " + track.audioFilePath + ": " + file.errorString().toStdString());
  }
  return file.readAll();
}

}  // namespace

std::vector<dsp::TrackData> mixdownTracks(const std::vector<ProjectTrack>& tracks) {
  const bool anySoloed =
      std::any_of(tracks.begin(), tracks.end(), [](const ProjectTrack& t) { return t.isSoloed; });
  std::vector<dsp::TrackData> selected;
  for (const ProjectTrack& track : tracks) {
    const double gain = dsp::trackGain(track.volume, track.isMuted, track.isSoloed, anySoloed);
    if (!track.audioFilePath || !(gain > 0.0)) continue;
    selected.push_back({.audioFilePath = track.audioFilePath->toStdString(),
                        .volume = gain,
                        .pan = track.pan,
                        .isMuted = false,
                        .latencyCorrection = track.latencyCorrection});
  }
  return selected;
}

std::optional<QByteArray> renderMixdownWav(const std::vector<dsp::TrackData>& tracks, double masterVolume) {
  static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");
  if (auto file = unchangedFile(tracks, masterVolume)) return file;
  const dsp::MixPlan plan = dsp::MixPlan::load(tracks, masterVolume);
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

std::optional<QByteArray> renderMixdownMp3(const std::vector<dsp::TrackData>& tracks, double masterVolume,
                                           const std::function<void()>& beforeEncoding) {
  const dsp::MixPlan plan = dsp::MixPlan::load(tracks, masterVolume);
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

}  // namespace ostinel::project

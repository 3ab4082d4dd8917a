/*
 * Builds a project's mixdown as 16-bit stereo WAV or as MP3, into any QIODevice or into memory.
 * mixdownTracks turns project tracks into the mixer's track list. writeMixdownWav first tries
 * copyUnchangedFile, then loads a MixPlan and writes the canonical header and the rendered frames,
 * either straight into a QBuffer or through two alternating batches rendered on another thread.
 * writeMixdownMp3 renders blocks on a second thread and feeds them to Mp3Encoder. The render
 * helpers wrap both in an in-memory buffer and map a mix without frames to no result.
 */
#include "project/mixdown_export.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include "base/copy_blocks.h"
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

// hardware_concurrency may report 0; the clamp keeps rendering between 1 and 4 threads.
int threads() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// Any short write throws with the device's own error text.
void put(QIODevice& out, const char* data, qint64 size) {
  if (out.write(data, size) != size) {
    throw std::runtime_error("Cannot write the exported file: " + out.errorString().toStdString());
  }
}

}  // namespace

bool copyUnchangedFile(const std::vector<dsp::TrackData>& tracks, double masterVolume, QIODevice& out,
                       WorkProgress* progress) {
  // More than one track, a master level, mute, volume, pan or a latency correction of one or more
  // would change the samples, so such a mix is rendered instead.
  if (tracks.size() != 1 || masterVolume != 1.0) return false;
  const dsp::TrackData& track = tracks.front();
  if (track.isMuted || track.volume != 1.0 || track.pan != 0.0 || track.latencyCorrection >= 1) return false;
  try {
    // Opening the file only decides whether it qualifies: a decoded source, or one with more than
    // two channels, is mixed instead.
    const dsp::AudioSourceRef source = dsp::openAudioFileForPass(track.audioFilePath);
    if (source->isDecoded() || source->file().channels > 2) return false;
  } catch (const dsp::AudioFileError&) {
    return false;
  }
  QFile file(QString::fromStdString(track.audioFilePath));
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Cannot open " + track.audioFilePath + ": " + file.errorString().toStdString());
  }
  // The file is then copied byte for byte, with progress and cancellation handled by copyBlocks.
  copyBlocks(file, file.fileName(), out, QStringLiteral("the exported file"), progress);
  return true;
}


std::vector<dsp::TrackData> mixdownTracks(const std::vector<ProjectTrack>& tracks) {
  // Solo is decided over all tracks first, since one soloed track changes the gain of every other.
  const bool anySoloed =
      std::any_of(tracks.begin(), tracks.end(), [](const ProjectTrack& t) { return t.isSoloed; });
  std::vector<dsp::TrackData> selected;
  for (const ProjectTrack& track : tracks) {
    const double gain = dsp::trackGain(track.volume, track.isMuted, track.isSoloed, anySoloed);
    // !(gain > 0.0) also skips a NaN gain; tracks without a file are dropped as well.
    if (!track.audioFilePath || !(gain > 0.0)) continue;
    // Mute is already folded into the gain, so isMuted is false and volume carries that gain.
    selected.push_back({.audioFilePath = track.audioFilePath->toStdString(),
                        .volume = gain,
                        .pan = track.pan,
                        .isMuted = false,
                        .latencyCorrection = track.latencyCorrection});
  }
  return selected;
}

bool writeMixdownWav(const std::vector<dsp::TrackData>& tracks, double masterVolume, QIODevice& out,
                     WorkProgress* progress) {
  static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");
  // The copy path comes before the plan is loaded, so a file that qualifies is never mixed.
  if (copyUnchangedFile(tracks, masterVolume, out, progress)) return true;
  const dsp::MixPlan plan = dsp::MixPlan::load(tracks, masterVolume);
  const std::int64_t frames = plan.frameCount();
  // An empty mix writes nothing, not even a header.
  if (frames == 0) return false;
  const std::uint64_t dataSize = static_cast<std::uint64_t>(frames) * 4;
  // dataSize + 36 must fit the 32-bit RIFF size field.
  if (dataSize > 0xFFFFFFFFull - 36) throw std::length_error("The mix is too long for a WAV file");
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(dataSize),
                                              static_cast<std::uint32_t>(plan.sampleRate()), 2);
  put(out, reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
  // A file in memory is sized once and the mix rendered straight into it.
  if (auto* memory = qobject_cast<QBuffer*>(&out); memory && !progress) {
    const qint64 at = memory->pos();
    // The buffer grows to the header plus every frame; samples land interleaved, left at even and
    // right at odd positions, stride 2.
    memory->buffer().resize(static_cast<qsizetype>(at + static_cast<qint64>(dataSize)));
    auto* samples = reinterpret_cast<std::int16_t*>(memory->buffer().data() + at);
    plan.renderAll(samples, samples + 1, 2, threads());
    // Moves the position past the samples, where writing them would have left it.
    memory->seek(at + static_cast<qint64>(dataSize));
    return true;
  }
  // Two batches: one is rendered (over several threads) while the other is written.
  constexpr std::int64_t kBatchFrames = 1 << 18;
  std::array<std::vector<std::int16_t>, 2> batches;
  auto render = [&plan, &batches, frames](std::size_t which, std::int64_t begin) {
    std::vector<std::int16_t>& batch = batches[which];
    // A batch holds interleaved samples, two per frame: 262 144 frames take 524 288 samples, 1
    // MiB.
    batch.resize(static_cast<std::size_t>(std::min(frames, begin + kBatchFrames) - begin) * 2);
    plan.renderRange(begin, begin + static_cast<std::int64_t>(batch.size() / 2), batch.data(),
                     batch.data() + 1, 2, threads());
  };
  // As in the float writer, if the loop throws, the future's destructor waits for the render in
  // flight before batches is destroyed.
  std::future<void> next = std::async(std::launch::async, render, 0, 0);
  for (std::int64_t begin = 0, k = 0; begin < frames; begin += kBatchFrames, ++k) {
    next.get();
    if (progress) progress->throwIfCancelled();
    if (begin + kBatchFrames < frames)
      next = std::async(std::launch::async, render, (k + 1) % 2, begin + kBatchFrames);
    const std::vector<std::int16_t>& batch = batches[static_cast<std::size_t>(k % 2)];
    // The byte count is twice the sample count.
    put(out, reinterpret_cast<const char*>(batch.data()), static_cast<qint64>(batch.size() * 2));
    if (progress)
      progress->set(static_cast<std::uint64_t>(begin) + batch.size() / 2, static_cast<std::uint64_t>(frames));
  }
  return true;
}

bool writeMixdownMp3(const std::vector<dsp::TrackData>& tracks, double masterVolume, QIODevice& out,
                     WorkProgress* progress, const std::function<void()>& beforeEncoding) {
  const dsp::MixPlan plan = dsp::MixPlan::load(tracks, masterVolume);
  const std::int64_t frames = plan.frameCount();
  if (frames == 0) return false;
  // Runs only once the mix is known to have frames, and before the encoder exists.
  if (beforeEncoding) beforeEncoding();
  Mp3Encoder encoder(plan.sampleRate(), &out);
  constexpr std::int64_t kBlockFrames = 1 << 16;
  // Each block is returned by value, so the renderer and the encoder share no buffer.
  auto render = [&plan, frames](std::int64_t begin) {
    const auto count = static_cast<std::size_t>(std::min(frames, begin + kBlockFrames) - begin);
    Block block{std::vector<std::int16_t>(count), std::vector<std::int16_t>(count)};
    plan.render(begin, begin + static_cast<std::int64_t>(count), block.left.data(), block.right.data(), 1);
    return block;
  };
  std::future<Block> next = std::async(std::launch::async, render, 0);
  for (std::int64_t begin = 0; begin < frames; begin += kBlockFrames) {
    Block block = next.get();
    if (progress) progress->throwIfCancelled();
    if (begin + kBlockFrames < frames) next = std::async(std::launch::async, render, begin + kBlockFrames);
    encoder.encode(block.left, block.right);
    if (progress)
      progress->set(static_cast<std::uint64_t>(begin) + block.left.size(),
                    static_cast<std::uint64_t>(frames));
  }
  // finish writes the last frames and LAME's tag into `out`; its returned bytes are empty for a
  // device given from outside.
  encoder.finish();
  return true;
}

namespace {

template <typename Write>
std::optional<QByteArray> inMemory(Write write) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadWrite);
  if (!write(buffer)) return std::nullopt;
  // The buffer is closed before the bytes are returned.
  buffer.close();
  return bytes;
}

}  // namespace

std::optional<QByteArray> renderMixdownWav(const std::vector<dsp::TrackData>& tracks, double masterVolume) {
  // No progress is passed, so writeMixdownWav renders straight into the buffer.
  return inMemory([&](QIODevice& out) { return writeMixdownWav(tracks, masterVolume, out); });
}

std::optional<QByteArray> renderMixdownMp3(const std::vector<dsp::TrackData>& tracks, double masterVolume,
                                           const std::function<void()>& beforeEncoding) {
  return inMemory(
      [&](QIODevice& out) { return writeMixdownMp3(tracks, masterVolume, out, nullptr, beforeEncoding); });
}

}  // namespace ostinel::project

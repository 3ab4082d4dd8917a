/*
 * Stores the waveform peaks of an audio file as one binary cache file per source path, and reads
 * them back only when they still match the file. The header is little-endian: magic at 0, channels
 * at 8, frames at 12, source size at 20, modification time in ns at 28, peaks checksum at 36 and
 * path length at 44. Then come the path and each level's bytes, finest first. loadPeaks ties the
 * steps together: it keys the file and tries readCachedPeaks. Otherwise it computes the peaks,
 * stores them through a renamed temporary file and prunes the folder.
 */
#include "dsp/peak_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dsp/audio_file_error.h"
#include "dsp/byte_source.h"

namespace ostinel::dsp {
namespace {

namespace fs = std::filesystem;

// "OSTPEAK" and the layout's version: a file of another version is rebuilt, never read.
constexpr std::array<std::uint8_t, 8> kMagic{'O', 'S', 'T', 'P', 'E', 'A', 'K', 1};
// The longest source path kept in a header; longer paths are cut to this length both when written
// and when compared.
constexpr std::size_t kMaxPathBytes = 4096;
// Magic, channels, frames, size, time, checksum (of the peaks and their layout), path length;
// then the path and the levels.
constexpr std::size_t kFixedHeader = 8 + 4 + 8 + 8 + 8 + 8 + 4;
// A cache file's frames come from the file, not from trust: past this the file is foreign.
constexpr std::uint64_t kMaxFrames = std::uint64_t{1} << 40;

// Little-endian, lowest byte first, as getU64 and getU32 read it back.
void putU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t getU64(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
  return v;
}

// FNV-1a: enough to tell a damaged file from a whole one.
std::uint64_t checksum(std::span<const std::uint8_t> bytes, std::uint64_t hash = 0xcbf29ce484222325ULL) {
  for (const std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ULL;
  return hash;
}
// Over the layout as well: frames off by a few give the same sizes.
std::uint64_t peaksChecksum(const Peaks& peaks) {
  // Starts from the FNV offset basis and folds in channels and frames as eight little-endian bytes
  // each, then every level's values as raw bytes.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const std::uint64_t field :
       {static_cast<std::uint64_t>(peaks.channels), static_cast<std::uint64_t>(peaks.frames)}) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(field >> (8 * i));
    hash = checksum(bytes, hash);
  }
  for (const Peaks::Level& level : peaks.levels) {
    hash = checksum({reinterpret_cast<const std::uint8_t*>(level.values.data()), level.values.size()}, hash);
  }
  return hash;
}

// Bytes of all levels: each peak holds a low and a high byte per channel, so 100 stereo peaks take
// 400 bytes.
std::uint64_t levelBytes(const std::vector<std::int64_t>& counts, int channels) {
  std::uint64_t total = 0;
  for (const std::int64_t count : counts) total += static_cast<std::uint64_t>(count) * 2 * channels;
  return total;
}

void storePeaks(const Peaks& peaks, const PeakFileKey& key, const std::string& cacheFolder) {
  // A per-process counter; together with the process id, it gives every temporary file a name that
  // no other writer uses.
  static std::atomic<unsigned> next{0};
  std::error_code error;
  // A folder that cannot be made is not reported; the write below then fails and nothing is
  // stored.
  fs::create_directories(cacheFolder, error);
  const std::string path = peakFilePath(cacheFolder, key);
  const std::string partial =
      path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(next.fetch_add(1));
  const std::vector<std::uint8_t> bytes = encodePeakFile(peaks, key);
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write shows up as a failed flush. The partial file is removed and the cache
    // is left as it was.
    if (!out.flush()) {
      fs::remove(partial, error);
      return;
    }
  }
  // Whole or not at all: a reader never sees a file half written.
  fs::rename(partial, path, error);
  // The rename replaces any older cache file of the same source path, since the name depends only
  // on the path.
  if (error) fs::remove(partial, error);
}

std::uint32_t getU32(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
  return v;
}

// What a header declares, checked against the bounds; `whole` is the file's size it implies.
struct Layout {
  int channels = 0;
  std::int64_t frames = 0;
  std::size_t pathBytes = 0;
  std::vector<std::int64_t> counts;
  std::uint64_t whole = 0;
};
// Checks the magic, the channel count and the frame and path bounds, then derives every level's
// count from the frames alone. As a result, nothing read later has an unchecked size.
std::optional<Layout> layoutOf(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFixedHeader || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
    return std::nullopt;
  const std::uint32_t channels = getU32(bytes, 8);
  const std::uint64_t frames = getU64(bytes, 12);
  const std::uint32_t pathBytes = getU32(bytes, 44);
  if ((channels != 1 && channels != 2) || frames > kMaxFrames || pathBytes > kMaxPathBytes)
    return std::nullopt;
  Layout layout{.channels = static_cast<int>(channels),
                .frames = static_cast<std::int64_t>(frames),
                .pathBytes = pathBytes,
                .counts = peakLevelCounts(static_cast<std::int64_t>(frames))};
  // Header plus path plus levels: the only size a whole file can have.
  layout.whole = kFixedHeader + pathBytes + levelBytes(layout.counts, layout.channels);
  return layout;
}

std::optional<Peaks> readCachedPeaks(const PeakFileKey& key, const std::string& cacheFolder) {
  try {
    const FileBytes file(peakFilePath(cacheFolder, key));
    // The header says how long the whole must be; only a file of that size is read further.
    std::vector<std::uint8_t> bytes(std::min<std::uint64_t>(file.size(), kFixedHeader));
    if (file.readAt(0, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
    const std::optional<Layout> layout = layoutOf(bytes);
    // Any size other than the declared one means a cut or padded file, which is rebuilt rather
    // than read.
    if (!layout || layout->whole != file.size()) return std::nullopt;
    bytes.resize(layout->whole);
    if (file.readAt(0, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
    return decodePeakFile(bytes, key);
  } catch (const AudioFileError&) {
    return std::nullopt;  // none yet, or unreadable: made afresh
  }
}

}  // namespace

std::optional<PeakFileKey> peakFileKeyOf(const std::string& path) {
  struct stat info {};
  // Only a regular file has a key; a missing path or a folder has none.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::error_code error;
  std::string canonical = fs::weakly_canonical(path, error).string();
  // When the path cannot be made canonical it is used as given, so the same file reached through
  // two spellings can get two keys.
  if (error) canonical = path;
  return PeakFileKey{
      .canonicalPath = std::move(canonical),
      .size = static_cast<std::uint64_t>(info.st_size),
      .modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::string peakFilePath(const std::string& cacheFolder, const PeakFileKey& key) {
  // The name hashes the canonical path only. The size and time that mark a rewritten file are
  // therefore checked inside the file, not by its name.
  const std::uint64_t hash =
      checksum({reinterpret_cast<const std::uint8_t*>(key.canonicalPath.data()), key.canonicalPath.size()});
  char name[32];
  // Sixteen hex digits of the 64-bit hash, zero-padded.
  std::snprintf(name, sizeof name, "%016llx.peaks", static_cast<unsigned long long>(hash));
  return cacheFolder + "/" + name;
}

std::vector<std::uint8_t> encodePeakFile(const Peaks& peaks, const PeakFileKey& key) {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  // Truncated here in the same way decodePeakFile truncates the key it compares with.
  const std::string path = key.canonicalPath.substr(0, kMaxPathBytes);
  const auto putU32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  putU32(static_cast<std::uint32_t>(peaks.channels));
  putU64(out, static_cast<std::uint64_t>(peaks.frames));
  putU64(out, key.size);
  putU64(out, static_cast<std::uint64_t>(key.modifiedNs));
  putU64(out, peaksChecksum(peaks));
  putU32(static_cast<std::uint32_t>(path.size()));
  out.insert(out.end(), path.begin(), path.end());
  for (const Peaks::Level& level : peaks.levels) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(level.values.data());
    out.insert(out.end(), data, data + level.values.size());
  }
  return out;
}

std::optional<Peaks> decodePeakFile(std::span<const std::uint8_t> bytes, const PeakFileKey& key) {
  const std::optional<Layout> layout = layoutOf(bytes);
  // Rejects any byte count other than the one the header implies, which keeps the level copies
  // below in bounds.
  if (!layout || bytes.size() != layout->whole) return std::nullopt;
  // Size and modification time must match the file as it is now, so a rewritten file fails here.
  if (getU64(bytes, 20) != key.size || static_cast<std::int64_t>(getU64(bytes, 28)) != key.modifiedNs)
    return std::nullopt;
  const std::string path(reinterpret_cast<const char*>(bytes.data() + kFixedHeader), layout->pathBytes);
  if (path != key.canonicalPath.substr(0, kMaxPathBytes)) return std::nullopt;

  Peaks peaks{.channels = layout->channels, .frames = layout->frames, .levels = {}};
  std::size_t at = kFixedHeader + layout->pathBytes;
  // Each level's peak width is rebuilt the way computePeaks makes it: the base width, multiplied
  // by kFactor for each level above.
  std::int64_t framesPerPeak = Peaks::kBaseFrames;
  for (const std::int64_t count : layout->counts) {
    const auto size = static_cast<std::size_t>(count) * 2 * static_cast<std::size_t>(layout->channels);
    const auto* data = reinterpret_cast<const std::int8_t*>(bytes.data() + at);
    peaks.levels.push_back({.framesPerPeak = framesPerPeak, .values = {data, data + size}});
    at += size;
    framesPerPeak *= Peaks::kFactor;
  }
  // The checksum is taken over the rebuilt layout and levels, so a flipped byte or a wrong frame
  // count fails it.
  if (peaksChecksum(peaks) != getU64(bytes, 36)) return std::nullopt;
  return peaks;
}

LoadedPeaks loadPeaks(const std::string& path, const std::string& cacheFolder, const PeakCacheBound& bound) {
  const std::optional<PeakFileKey> key = peakFileKeyOf(path);
  if (key) {
    // A cache hit reads no audio at all.
    if (std::optional<Peaks> cached = readCachedPeaks(*key, cacheFolder)) {
      markPeakFileUsed(peakFilePath(cacheFolder, *key));
      return {.peaks = std::move(*cached), .fromCache = true};
    }
  }
  // A key that could not be read does not stop the computation; only storing and pruning are
  // skipped.
  const AudioSourceRef source = openAudioFileForPass(path);
  Peaks peaks = computePeaks(*source);
  // Stored under the key read before the audio was: a file changed meanwhile is made afresh
  // at its next load.
  if (key) {
    storePeaks(peaks, *key, cacheFolder);
    // The new file is kept by name so that pruning cannot remove what was just stored.
    std::vector<std::string> keep{fs::path(peakFilePath(cacheFolder, *key)).filename().string()};
    for (const std::string& used : bound.inUse) {
      // Files in use that cannot be looked at now get no key and are not protected.
      if (const std::optional<PeakFileKey> usedKey = peakFileKeyOf(used))
        keep.push_back(fs::path(peakFilePath(cacheFolder, *usedKey)).filename().string());
    }
    prunePeakCache(cacheFolder, bound.maxBytes, keep);
  }
  return {.peaks = std::move(peaks), .fromCache = false};
}

}  // namespace ostinel::dsp

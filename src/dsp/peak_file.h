#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dsp/peak_cache.h"
#include "dsp/peaks.h"

namespace ostinel::dsp {

// Which file, in which state, a peak cache file was made from: another file, or the same
// file rewritten, has another key.
struct PeakFileKey {
  std::string canonicalPath;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  bool operator==(const PeakFileKey&) const = default;
};

// The key of the file at `path` as it is now; none when it cannot be looked at.
std::optional<PeakFileKey> peakFileKeyOf(const std::string& path);

// A cache file's bytes: the key, the layout (channels, frames) and every level, with a
// checksum over the levels.
std::vector<std::uint8_t> encodePeakFile(const Peaks& peaks, const PeakFileKey& key);
// The peaks in `bytes` when they were made from `key` and are whole; none for a foreign,
// damaged or cut file. Sizes come from the layout alone and must match the bytes exactly,
// so nothing the file claims is allocated before it is known to be there.
std::optional<Peaks> decodePeakFile(std::span<const std::uint8_t> bytes, const PeakFileKey& key);

struct LoadedPeaks {
  Peaks peaks;
  bool fromCache = false;  // read back from the cache folder rather than computed
};

// The peaks of the audio file at `path`: from its cache file in `cacheFolder` when that
// holds them for the file as it is now (which marks the cache file used); otherwise computed
// through the audio reader and stored there for the next load (a cache that cannot be written
// costs only that), and the folder is then pruned to `bound`, keeping the new file and those
// of the files in use. Takes as long as reading the whole file: never on the interface
// thread. Throws AudioFileError when the audio cannot be read.
LoadedPeaks loadPeaks(const std::string& path, const std::string& cacheFolder,
                      const PeakCacheBound& bound = {});

// Where the peaks of the file with `key` are kept in `cacheFolder`.
std::string peakFilePath(const std::string& cacheFolder, const PeakFileKey& key);

}  // namespace ostinel::dsp

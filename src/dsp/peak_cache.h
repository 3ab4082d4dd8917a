#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostinel::dsp {

// How large the peak cache folder may grow, and the audio files whose peaks stay in it
// whatever their age: those of the project on screen, drawn now and again at every zoom.
struct PeakCacheBound {
  std::uint64_t maxBytes = std::uint64_t{256} << 20;
  std::vector<std::string> inUse;
};

// Deletes cache files ("*.peaks") of `cacheFolder`, the least recently used first (a file's
// modification time is its last use), until the folder's cache files take no more than
// `maxBytes`; a file named in `keep` (names, not paths) is never deleted, even when the folder
// stays over the bound. Files that cannot be looked at or deleted are passed over.
void prunePeakCache(const std::string& cacheFolder, std::uint64_t maxBytes,
                    const std::vector<std::string>& keep);

// A cache file read again counts as used now.
void markPeakFileUsed(const std::string& cacheFile);

}  // namespace ostinel::dsp

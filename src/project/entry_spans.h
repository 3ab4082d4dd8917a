#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ostinel::dsp {
class ByteSource;
}

namespace ostinel::project {

// Where one entry's bytes lie in a ZIP archive: from its local header to the end of its
// compressed data.
struct EntrySpan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t compressedSize = 0;
};

// The spans of every entry of the central directory, in directory order. Libzip reads the
// directory but does not say where the entries lie; overlapping entries (many names for one
// stream of data) are how a small archive unpacks to far more than it holds. Throws
// std::runtime_error when the directory cannot be read. Reads only the directory and the
// entries' headers, a block at a time.
std::vector<EntrySpan> entrySpans(const dsp::ByteSource& archive);

// Whether any two spans share a byte.
bool anyOverlap(std::vector<EntrySpan> spans);

}  // namespace ostinel::project

/*
 * Finds where each entry of a ZIP archive lies in its bytes, so that overlapping entries can be
 * detected. entrySpans scans back from the archive's end for the end-of-directory record, switches
 * to the ZIP64 record when the 32-bit count or offset is saturated, then walks the central
 * directory one header at a time, following each header to its local header to find where its data
 * ends. Every read goes through one Reader, which caches a single block of at most 64 KiB and
 * throws std::runtime_error for any field past the end. anyOverlap sorts a copy of the spans and
 * compares neighbours.
 */
#include "project/entry_spans.h"

#include <algorithm>
#include <string>

#include "dsp/byte_source.h"

namespace ostinel::project {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kMask32 = 0xFFFFFFFF;

// Little-endian fields, checked against the archive's end. The archive is read a block at
// a time, the last block kept: the fields of a directory lie close together.
class Reader {
 public:
  explicit Reader(const dsp::ByteSource& bytes) : bytes_(bytes), size_(bytes.size()) {}
  std::uint64_t size() const { return size_; }
  std::uint64_t get(std::uint64_t at, int width) const {
    // Written as width > size_ - at, after at <= size_ is known, so at + width is never computed
    // where it could wrap.
    if (at > size_ || static_cast<std::uint64_t>(width) > size_ - at) {
      throw std::runtime_error("the archive's directory points past its end");
    }
    // Reloads only when the requested bytes are not wholly inside the cached block; the first read
    // always loads, because block_ starts empty.
    if (at < blockStart_ || at + static_cast<std::uint64_t>(width) > blockStart_ + block_.size())
      load(at, width);
    std::uint64_t value = 0;
    // Takes the bytes from the highest address down, so the lowest byte ends up least significant:
    // bytes 01 02 read as 0x0201.
    for (int i = width - 1; i >= 0; --i)
      value = (value << 8) | block_[at - blockStart_ + static_cast<std::uint64_t>(i)];
    return value;
  }
  std::uint32_t u32(std::uint64_t at) const { return static_cast<std::uint32_t>(get(at, 4)); }
  std::uint16_t u16(std::uint64_t at) const { return static_cast<std::uint16_t>(get(at, 2)); }
  std::uint64_t u64(std::uint64_t at) const { return get(at, 8); }

 private:
  static constexpr std::uint64_t kBlock = 1 << 16;

  // A block that holds [at, at + width): from `at` on while the reading goes forward, up to
  // it when it goes back (the search for the directory's end scans backwards).
  void load(std::uint64_t at, int width) const {
    const std::uint64_t end = at + static_cast<std::uint64_t>(width);
    // Worked case: the backward scan first reads at = size - 22 and loads from there; the next
    // read at at - 1 lies before blockStart_, so the new block ends at at + 3 and serves every
    // position down to at + 3 - 65536 without another read.
    blockStart_ = at < blockStart_ ? (end > kBlock ? end - kBlock : 0) : at;
    // Near the archive's end the block is shortened, so a forward load there holds fewer than 64
    // KiB.
    block_.resize(static_cast<std::size_t>(std::min(kBlock, size_ - blockStart_)));
    if (bytes_.readAt(blockStart_, block_.data(), block_.size()) != block_.size()) {
      throw std::runtime_error("the archive was cut short while it was read");
    }
  }

  const dsp::ByteSource& bytes_;
  std::uint64_t size_;
  mutable std::uint64_t blockStart_ = 0;
  mutable std::vector<std::uint8_t> block_;
};

std::uint64_t findEndOfDirectory(const Reader& in) {
  if (in.size() < 22) throw std::runtime_error("the archive has no directory");
  // The record is 22 bytes followed by a comment of up to 0xFFFF bytes, so its start lies no lower
  // than this.
  const std::uint64_t lowest = in.size() > 22 + 0xFFFF ? in.size() - 22 - 0xFFFF : 0;
  // Scanning backwards makes the match nearest the end win; testing at == lowest before
  // decrementing keeps at from wrapping when lowest is 0.
  for (std::uint64_t at = in.size() - 22;; --at) {
    if (in.u32(at) == kEndOfDirectory) return at;
    if (at == lowest) break;
  }
  throw std::runtime_error("the archive has no directory");
}

}  // namespace

std::vector<EntrySpan> entrySpans(const dsp::ByteSource& archive) {
  const Reader in(archive);
  const std::uint64_t end = findEndOfDirectory(in);
  // Entry count at offset 10 and the directory's offset at 16 of the record; values of 0xFFFF or
  // all ones send the search to the ZIP64 record.
  std::uint64_t count = in.u16(end + 10);
  std::uint64_t directory = in.u32(end + 16);
  // The ZIP64 locator sits 20 bytes before the end record; without one, the saturated 32-bit
  // values are used as they stand.
  if ((count == 0xFFFF || directory == kMask32) && end >= 20 && in.u32(end - 20) == kZip64Locator) {
    const std::uint64_t record = in.u64(end - 20 + 8);
    if (in.u32(record) != kZip64EndOfDirectory) throw std::runtime_error("damaged ZIP64 directory");
    // The ZIP64 record keeps the 64-bit entry count at offset 32 and the directory's offset at 48.
    count = in.u64(record + 32);
    directory = in.u64(record + 48);
  }
  std::vector<EntrySpan> spans;
  std::uint64_t at = directory;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (in.u32(at) != kCentralHeader) throw std::runtime_error("damaged central directory");
    std::uint64_t compressed = in.u32(at + 20);
    std::uint64_t uncompressed = in.u32(at + 24);
    const std::uint16_t nameLength = in.u16(at + 28);
    const std::uint16_t extraLength = in.u16(at + 30);
    const std::uint16_t commentLength = in.u16(at + 32);
    std::uint64_t offset = in.u32(at + 42);
    // ZIP64 sizes and offset stand in the extra field, in this order, where the 32-bit field is full.
    for (std::uint64_t x = at + 46 + nameLength; x + 4 <= at + 46 + nameLength + extraLength;) {
      const std::uint16_t id = in.u16(x);
      const std::uint16_t length = in.u16(x + 2);
      // Only the ZIP64 block is read; other blocks are stepped over by their own length. A value
      // is taken only where its 32-bit field is all ones, so field advances only past values that
      // are present.
      if (id == 0x0001) {
        std::uint64_t field = x + 4;
        if (uncompressed == kMask32) uncompressed = in.u64(field), field += 8;
        if (compressed == kMask32) compressed = in.u64(field), field += 8;
        if (offset == kMask32) offset = in.u64(field);
      }
      x += 4 + static_cast<std::uint64_t>(length);
    }
    // The data is located through the local header, whose own name and extra lengths at 26 and 28
    // are the ones that precede the data.
    if (in.u32(offset) != kLocalHeader) throw std::runtime_error("an entry's local header is missing");
    const std::uint64_t data = offset + 30 + in.u16(offset + 26) + in.u16(offset + 28);
    // Compared as compressed > size - data, so the sum is never formed where it could overflow.
    if (data > in.size() || compressed > in.size() - data) {
      throw std::runtime_error("an entry's data runs past the archive's end");
    }
    // The span starts at the local header, so entries that share a header or data overlap.
    spans.push_back({offset, data + compressed, compressed});
    // Steps over the whole variable-length header to reach the next one.
    at += 46 + static_cast<std::uint64_t>(nameLength) + extraLength + commentLength;
  }
  return spans;
}

// Takes the spans by value because it sorts them; fewer than two spans never overlap.
bool anyOverlap(std::vector<EntrySpan> spans) {
  std::sort(spans.begin(), spans.end(),
            [](const EntrySpan& a, const EntrySpan& b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    // After sorting by start, neighbours suffice: if any span starts inside an earlier one, the
    // span right after that earlier one starts no later and overlaps it too. Touching spans, where
    // begin equals the previous end, do not count.
    if (spans[i].begin < spans[i - 1].end) return true;
  }
  return false;
}

}  // namespace ostinel::project

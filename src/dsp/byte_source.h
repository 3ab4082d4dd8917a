#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ostinel::dsp {

// A file's bytes, read a block at a time where they are needed: nothing assumes that the
// whole file sits in memory, and a file that another program cuts short while it is read
// gives short reads instead of a fault.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The size when the source was opened.
  virtual std::uint64_t size() const = 0;
  // Up to `count` bytes at `offset` into `out`; fewer only where the data ends. Safe to call
  // from several threads at once. Throws AudioFileError (unreadable) on an I/O error.
  virtual std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const = 0;
  // The file's path, or a name for bytes in memory.
  virtual const std::string& name() const = 0;
};

// A file on disk, read with pread.
class FileBytes final : public ByteSource {
 public:
  // Which file was opened, and in which state: another file, or the same file changed, has
  // another stamp.
  struct Stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    auto operator<=>(const Stamp&) const = default;
  };

  explicit FileBytes(std::string path);  // throws AudioFileError (unreadable)
  ~FileBytes() override;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::uint64_t size() const override { return size_; }
  std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override;
  const std::string& name() const override { return path_; }
  const Stamp& stamp() const { return stamp_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  Stamp stamp_;
};

// Bytes the caller keeps alive for as long as the source is read.
class MemoryBytes final : public ByteSource {
 public:
  MemoryBytes(std::span<const std::uint8_t> bytes, std::string name)
      : bytes_(bytes), name_(std::move(name)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override;
  const std::string& name() const override { return name_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::string name_;
};

}  // namespace ostinel::dsp

#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace ostinel {

// How much room is left for new files: the bytes the user may still write on a file system.
class FreeSpace {
 public:
  virtual ~FreeSpace() = default;
  // None when the file system cannot be asked.
  virtual std::optional<std::int64_t> bytesAvailable() = 0;
};

// The file system that holds a folder, read straight from the operating system (no process
// is launched, so asking every few seconds costs next to nothing).
class FolderFreeSpace : public FreeSpace {
 public:
  // `folder` is asked anew on every query, so a redirected folder is followed; one that does
  // not exist yet is asked through its nearest existing parent.
  explicit FolderFreeSpace(std::function<QString()> folder);
  std::optional<std::int64_t> bytesAvailable() override;

 private:
  std::function<QString()> folder_;
};

// The file system where takes are written (the application-support folder).
FreeSpace& takeFolderFreeSpace();

}  // namespace ostinel

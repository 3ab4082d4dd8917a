#pragma once

#include <cstdint>
#include <optional>

#include "base/free_space.h"

namespace ostinel::testing {

// Free space as the test sets it; none stands for a file system that cannot be asked.
class FakeFreeSpace : public FreeSpace {
 public:
  std::optional<std::int64_t> bytesAvailable() override { return bytes; }
  std::optional<std::int64_t> bytes = std::int64_t{1} << 40;
};

}  // namespace ostinel::testing

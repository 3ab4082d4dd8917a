#pragma once

#include <stdexcept>

namespace ostinel::dsp {

// A file whose end cuts off a chunk that must be read whole (a "fmt " chunk). The tempo
// detector raises it instead of guessing; the caller shows its text.
class TruncatedChunkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ostinel::dsp

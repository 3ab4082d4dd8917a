#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "recorder/capture.h"

namespace ostinel::recorder {

// An open input that takes are cut from, on the capture thread: from the sound server's own
// input stream (InputStream) or from the output's own audio thread (DuplexStream). Made, used and
// deleted on the capture thread; takeActive(), peak() and fault() may be read anywhere.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // Starts a take into `path` from the input frame heard with output frame `fromOutputFrame`
  // (see Capture::start). Throws when the file cannot be created or the input has failed.
  virtual void beginTake(const QString& path, std::optional<std::int64_t> fromOutputFrame) = 0;
  // Ends the take: writes what it holds up to now, closes the file and answers its path.
  virtual std::optional<QString> finishTake() = 0;
  virtual bool takeActive() const = 0;
  virtual int peak() const = 0;
  // Why the take stopped by itself; none while it runs.
  virtual std::optional<CaptureFault> fault() const = 0;
  // Where the output broke during the latest take, in the take's frames from its first.
  virtual const std::vector<TakeBreak>& takeBreaks() const = 0;
};

}  // namespace ostinel::recorder

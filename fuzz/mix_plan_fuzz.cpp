// A track file as the mixdown reads it, with any header (rate, channels, bits, format,
// declared size) and any latency correction, volume and pan: loading and rendering must
// never crash or read outside the file, may refuse only with AudioFileError, and a mix it
// accepts is at the mix rate with every frame rendered.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "dsp/audio_file_error.h"
#include "dsp/mix_plan.h"

namespace {

std::uint32_t take(const std::uint8_t*& p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(*p++) << (8 * i);
  return v;
}

void put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Either the bytes as they come (any file at all) or a header made of fuzzed fields followed
// by the rest as samples, so that rates, channel counts and sizes are explored directly.
std::vector<std::uint8_t> fileFrom(bool raw, const std::uint8_t* p, const std::uint8_t* end) {
  if (raw || end - p < 16) return {p, end};
  const std::uint32_t format = take(p, 2);
  const std::uint32_t channels = take(p, 2);
  const std::uint32_t rate = take(p, 4);
  const std::uint32_t bits = take(p, 2);
  const std::uint32_t declared = take(p, 4);
  const std::uint32_t shape = take(p, 2);  // where the data chunk stands, and a stray chunk
  std::vector<std::uint8_t> fmt = {'f', 'm', 't', ' '};
  put(fmt, 16, 4);
  put(fmt, format, 2);
  put(fmt, channels, 2);
  put(fmt, rate, 4);
  put(fmt, rate * channels * bits / 8, 4);
  put(fmt, channels * bits / 8, 2);
  put(fmt, bits, 2);
  std::vector<std::uint8_t> data = {'d', 'a', 't', 'a'};
  put(data, (shape & 1) ? declared : static_cast<std::uint32_t>(end - p), 4);
  data.insert(data.end(), p, end);
  std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  if (shape & 2) file.insert(file.end(), {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
  const bool dataFirst = shape & 4;
  file.insert(file.end(), dataFirst ? data.begin() : fmt.begin(), dataFirst ? data.end() : fmt.end());
  file.insert(file.end(), dataFirst ? fmt.begin() : data.begin(), dataFirst ? fmt.end() : data.end());
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    ostinel::console::setSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  if (size < 8) return 0;
  const std::uint8_t* p = data;
  const bool raw = (*p++ & 1) != 0;
  const auto correction = static_cast<std::int32_t>(take(p, 4));
  const double volume = *p++ / 64.0;
  const double pan = (*p++ - 128) / 100.0;  // a little beyond full left and right too
  const std::vector<std::uint8_t> file = fileFrom(raw, p, data + size);

  static const int fd = memfd_create("track.wav", 0);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) {
    __builtin_trap();
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    const auto plan = ostinel::dsp::MixPlan::load(
        {{.audioFilePath = path, .volume = volume, .pan = pan, .latencyCorrection = correction}});
    if (plan.sampleRate() != 44100 || plan.frameCount() < 0) __builtin_trap();
    std::vector<std::int16_t> frames(2 * static_cast<std::size_t>(plan.frameCount()) + 2);
    plan.render(0, plan.frameCount(), frames.data(), frames.data() + 1, 2);
  } catch (const ostinel::dsp::AudioFileError&) {
  }
  return 0;
}

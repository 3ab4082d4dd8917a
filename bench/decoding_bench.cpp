// Loading a 3-minute 16-bit stereo WAV beside `sox file.wav -t raw /dev/null` (ours must be
// at least as fast), and MP3 decoding speed beside ffmpeg decoding the same file.
#include <cstdio>

#include "audio/decoder.h"
#include "bench_support.h"

int main() {
  using namespace ostinel;
  const auto dir = bench::scratchDir();
  const auto wav = dir / "three_minutes.wav";
  const auto mp3 = dir / "three_minutes.mp3";
  bench::writeTestWav(wav, 180);
  audio::decodeFile(wav.string(), 44100);  // the file is in the page cache for both sides

  const double ours = bench::medianSeconds(7, [&] { audio::decodeFile(wav.string(), 44100); });
  std::printf("WAV load (3 min, 16-bit stereo, 31.8 MB): ours %.2f ms\n", ours * 1e3);
  if (bench::shell("command -v sox")) {
    const double sox = bench::medianSeconds(7, [&] { bench::shell("sox " + wav.string() + " -t raw /dev/null"); });
    std::printf("WAV load: sox -t raw /dev/null %.2f ms; ratio sox/ours %.2f (at least 1.0 wanted): %s\n", sox * 1e3,
                sox / ours, sox >= ours ? "met" : "MISSED");
  } else {
    std::printf("WAV load: sox not found, no reference measured\n");
  }

  if (!bench::shell("ffmpeg -y -v error -i " + wav.string() + " -codec:a libmp3lame -b:a 128k " + mp3.string())) {
    std::printf("MP3 decode: ffmpeg could not make the test file, skipped\n");
    return 0;
  }
  try {
    const double mp3Ours = bench::medianSeconds(3, [&] { audio::decodeFile(mp3.string(), 44100); });
    std::printf("MP3 decode (3 min, 128 kbit/s): ours %.1f ms = %.0fx real time\n", mp3Ours * 1e3, 180.0 / mp3Ours);
    const double mp3Ffmpeg = bench::medianSeconds(3, [&] { bench::shell("ffmpeg -v error -i " + mp3.string() + " -f null -"); });
    std::printf("MP3 decode: ffmpeg -f null %.1f ms = %.0fx real time; ratio ffmpeg/ours %.2f\n", mp3Ffmpeg * 1e3,
                180.0 / mp3Ffmpeg, mp3Ffmpeg / mp3Ours);
  } catch (const std::exception& e) {
    std::printf("MP3 decode failed: %s\n", e.what());
  }
  return 0;
}

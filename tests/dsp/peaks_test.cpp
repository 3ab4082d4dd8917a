/*
 * Builds WAV files in a temporary folder, computes their multi-level peaks and checks them against
 * every frame's extremes. It also tests the 8-bit peak value mapping and the choice of level for a
 * zoom. The remaining tests cover the on-disk peak cache: when a load is served from it, how
 * damaged or foreign cache files are rebuilt, and how a byte bound evicts the least recently used
 * files while sparing those marked in use. Each fixture test shares one QTemporaryDir holding the
 * audio files and the cache folder.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "dsp/audio_fixtures.h"
#include "dsp/peak_file.h"

namespace ostinel::dsp {
namespace {

using testing::Bytes;
using testing::WavFormat;

// Random samples with a loud stretch and a quiet one, so that the peaks differ everywhere.
std::vector<std::int16_t> noise(std::size_t samples, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> full(-32768, 32767);
  std::uniform_int_distribution<int> quiet(-300, 300);
  std::vector<std::int16_t> out(samples);
  // In every 7000 samples, the first 3500 are full-scale noise and the rest stay within ±300.
  // Blocks at every level therefore see both kinds.
  for (std::size_t i = 0; i < samples; ++i)
    out[i] = static_cast<std::int16_t>(i % 7000 < 3500 ? full(random) : quiet(random));
  return out;
}

// Every frame of `source` as full-scale integers, the way a peak sees a sample.
std::vector<int> samplesOf(const AudioSource& source) {
  const auto& f = source.format();
  const auto n = static_cast<std::size_t>(f.frames * f.channels);
  std::vector<int> out(n);
  if (f.sampleType == SampleType::int16) {
    std::vector<std::int16_t> s(n);
    source.read(0, f.frames, s.data());
    std::copy(s.begin(), s.end(), out.begin());
  } else {
    std::vector<float> s(n);
    source.read(0, f.frames, s.data());
    std::transform(s.begin(), s.end(), out.begin(), [](float x) {
      // Floats are scaled to 16-bit full scale and clamped, so the samples beyond ±1.0 that the
      // float case makes end at -32768 or 32767. For example, 1.2 gives 39322, which clamps to
      // 32767.
      return static_cast<int>(std::clamp(std::lround(x * 32768.0), -32768L, 32767L));
    });
  }
  return out;
}

class PeaksTest : public ::testing::Test {
 protected:
  // Writes a WAV with the given format and bytes under the temporary folder and returns its path.
  // Writing the same name again replaces the file.
  std::string write(const std::string& name, const WavFormat& format, const Bytes& data) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    testing::writeFile(QString::fromStdString(path), testing::wavFile(format, data));
    return path;
  }
  // The cache lives inside the same temporary folder, so each test starts with an empty cache.
  std::string cacheFolder() const { return dir.filePath(QStringLiteral("peaks")).toStdString(); }

  QTemporaryDir dir;
};

// 300 base peaks and a part: three levels, each with a short last peak.
constexpr int kFrames = Peaks::kBaseFrames * 300 + 77;

TEST_F(PeaksTest, EveryLevelAgreesWithTheExtremesOfItsFrames) {
  struct Case {
    const char* name;
    WavFormat format;
    Bytes data;
  };
  // Mono float input spread over ±1.2, so the clamping in samplesOf is exercised too.
  std::vector<float> floats(kFrames);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> wave(-1.2f, 1.2f);  // beyond full scale too
  for (float& x : floats) x = wave(random);
  const std::vector<Case> cases{
      {"stereo16.wav", {.channels = 2}, testing::pcm16(noise(2 * kFrames, 1))},
      {"mono_float.wav", {.format = 3, .channels = 1, .bits = 32}, testing::float32(floats)},
      {"mono16.wav", {.channels = 1}, testing::pcm16(noise(kFrames, 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AudioSourceRef source = openAudioFile(write(c.name, c.format, c.data));
    // For each channel, every level stores a (low, high) pair per peak. That is why the index at
    // 188 is (i * channels + ch) * 2.
    const Peaks peaks = computePeaks(*source);
    const std::vector<int> samples = samplesOf(*source);
    const int channels = source->format().channels;
    ASSERT_EQ(peaks.frames, kFrames);
    ASSERT_EQ(peaks.levels.size(), 3u);
    for (const Peaks::Level& level : peaks.levels) {
      const std::int64_t count = peaks.peakCount(level);
      // The last peak of a level may cover fewer frames, so the count rounds up. At 256 frames per
      // peak, 300 * 256 + 77 frames give 301 peaks.
      ASSERT_EQ(count, (kFrames + level.framesPerPeak - 1) / level.framesPerPeak);
      for (std::int64_t i = 0; i < count; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
          int low = 32767;
          int high = -32768;
          // Stops at kFrames, so the short last peak is compared only with the frames it really
          // covers.
          for (std::int64_t f = i * level.framesPerPeak;
               f < std::min<std::int64_t>(kFrames, (i + 1) * level.framesPerPeak); ++f) {
            low = std::min(low, samples[static_cast<std::size_t>(f * channels + ch)]);
            high = std::max(high, samples[static_cast<std::size_t>(f * channels + ch)]);
          }
          const auto at = static_cast<std::size_t>((i * channels + ch) * 2);
          // Both ends go through peakValue, so the stored bytes must match the mapped extremes
          // exactly, not just approximately.
          ASSERT_EQ(level.values[at], peakValue(low)) << "level " << level.framesPerPeak << " peak " << i;
          ASSERT_EQ(level.values[at + 1], peakValue(high))
              << "level " << level.framesPerPeak << " peak " << i;
        }
      }
    }
    // Well under a percent of the 16-bit audio the file holds.
    EXPECT_LT(static_cast<double>(peaks.byteSize()), 0.01 * static_cast<double>(kFrames * channels * 2));
  }
}

TEST(PeakValues, KeepTheEndsTheOrderAndQuietSignals) {
  EXPECT_EQ(peakValue(-32768), -127);
  EXPECT_EQ(peakValue(32767), 127);
  EXPECT_EQ(peakValue(0), 0);
  EXPECT_GT(peakValue(33), 0);  // -60 dBFS still shows
  // Checks all 65535 neighbouring pairs, so the mapping never reverses order anywhere in the
  // 16-bit range.
  for (int s = -32768; s < 32767; ++s) ASSERT_LE(peakValue(s), peakValue(s + 1)) << s;
  for (const int s : {-32768, -12000, -33, 0, 500, 16384, 32767})
    EXPECT_NEAR(peakLevel(peakValue(s)), s / 32768.0, 0.02) << s;
}

TEST(PeakLevels, PickedSoThatAPixelSpansFewPeaks) {
  Peaks peaks{.channels = 1, .frames = 0, .levels = {}};
  for (std::int64_t f = Peaks::kBaseFrames; f <= Peaks::kBaseFrames * 64; f *= Peaks::kFactor)
    peaks.levels.push_back({.framesPerPeak = f, .values = {}});
  const std::vector<std::pair<double, std::int64_t>> table{
      {1.0, 256}, {255.9, 256}, {256.0, 256}, {1023.0, 256}, {1024.0, 1024}, {5000.0, 4096}, {1e9, 16384}};
  for (const auto& [framesPerPixel, chosen] : table)
    EXPECT_EQ(peaks.levelFor(framesPerPixel).framesPerPeak, chosen) << framesPerPixel;
}

TEST_F(PeaksTest, SecondLoadReadsTheCacheUntilTheFileChanges) {
  const std::string path = write("take.wav", {.channels = 2}, testing::pcm16(noise(2 * kFrames, 3)));
  const LoadedPeaks first = loadPeaks(path, cacheFolder());
  EXPECT_FALSE(first.fromCache);
  // Same path and unchanged file: the second load must come from the cache and equal the computed
  // peaks.
  const LoadedPeaks second = loadPeaks(path, cacheFolder());
  EXPECT_TRUE(second.fromCache);
  EXPECT_EQ(second.peaks, first.peaks);

  // The same name over other audio: made afresh from the new frames.
  write("take.wav", {.channels = 1}, testing::pcm16(noise(kFrames / 2, 4)));
  // The file under the same path now has other content, so the cache entry from the first two
  // loads must not be reused.
  const LoadedPeaks third = loadPeaks(path, cacheFolder());
  EXPECT_FALSE(third.fromCache);
  EXPECT_EQ(third.peaks.channels, 1);
  EXPECT_EQ(third.peaks.frames, kFrames / 2);
}

TEST_F(PeaksTest, ADamagedOrForeignCacheFileIsRebuilt) {
  const std::string path = write("take.wav", {.channels = 2}, testing::pcm16(noise(2 * kFrames, 5)));
  const std::string other = write("other.wav", {.channels = 1}, testing::pcm16(noise(kFrames, 6)));
  const Peaks expected = loadPeaks(path, cacheFolder()).peaks;
  // The key lookup is dereferenced directly, so it must succeed for a file that exists.
  const std::string cacheFile = peakFilePath(cacheFolder(), *peakFileKeyOf(path));
  loadPeaks(other, cacheFolder());
  const std::string otherCache = peakFilePath(cacheFolder(), *peakFileKeyOf(other));

  // Reads the whole cache file, lets the damage change the bytes, and writes them back in place.
  const auto rewrite = [&](const std::function<void(Bytes&)>& damage) {
    std::ifstream in(cacheFile, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    damage(bytes);
    std::ofstream(cacheFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  const std::vector<std::pair<const char*, std::function<void()>>> damages{
      {"cut short", [&] { rewrite([](Bytes& b) { b.resize(b.size() - 10); }); }},
      {"a peak changed", [&] { rewrite([](Bytes& b) { b[b.size() - 3] ^= 0x40; }); }},
      {"frames claimed huge", [&] { rewrite([](Bytes& b) { b[19] = 0x7f; }); }},
      {"frames claimed a few more", [&] { rewrite([](Bytes& b) { b[12] ^= 0x01; }); }},
      {"three channels", [&] { rewrite([](Bytes& b) { b[8] = 3; }); }},
      {"empty", [&] { rewrite([](Bytes& b) { b.clear(); }); }},
      {"not a cache file", [&] { rewrite([](Bytes& b) { std::fill(b.begin(), b.end(), 0x55); }); }},
      {"another file's peaks",
       [&] {
         // A well-formed cache file that belongs to other audio must also be rejected.
         std::filesystem::copy_file(otherCache, cacheFile, std::filesystem::copy_options::overwrite_existing);
       }},
  };
  // Each damage hits the file rebuilt in the previous round, so every case starts from a valid
  // cache file.
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    damage();
    const LoadedPeaks rebuilt = loadPeaks(path, cacheFolder());
    EXPECT_FALSE(rebuilt.fromCache);
    EXPECT_EQ(rebuilt.peaks, expected);
    // A second load after the rebuild must hit the cache, which shows the damaged file was
    // replaced on disk.
    EXPECT_TRUE(loadPeaks(path, cacheFolder()).fromCache);  // written anew
  }
}

// Writing a cache file deletes the least recently used ones past the bound; a file read
// again counts as used, and the files in use are never deleted, however old.
TEST_F(PeaksTest, TheCacheKeepsItsBoundDroppingTheLeastRecentlyUsed) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> audio;
  // All four files share one seed and length, so their cache files are the same size. They differ
  // only by path.
  for (const std::string name : {"a", "b", "c", "d"})
    audio[name] = write(name + ".wav", {.channels = 1}, testing::pcm16(noise(kFrames, 7)));
  const auto cacheFile = [&](const std::string& name) {
    return peakFilePath(cacheFolder(), *peakFileKeyOf(audio[name]));
  };
  const auto age = [&](const std::string& name, std::chrono::hours hours) {
    fs::last_write_time(cacheFile(name), fs::file_time_type::clock::now() - hours);
  };
  loadPeaks(audio["a"], cacheFolder());
  const std::uint64_t size = fs::file_size(cacheFile("a"));
  // At 2.5 times one file, two cache files fit and a third pushes the total over the bound.
  const PeakCacheBound twoAndAHalf{.maxBytes = size * 5 / 2};  // room for two

  loadPeaks(audio["b"], cacheFolder(), twoAndAHalf);
  // Back-dating the modification times sets the order: a is older than b.
  age("a", std::chrono::hours(2));
  age("b", std::chrono::hours(1));
  // Reading a from the cache refreshes its time, which leaves b as the least recently used.
  EXPECT_TRUE(loadPeaks(audio["a"], cacheFolder(), twoAndAHalf).fromCache);
  EXPECT_GT(fs::last_write_time(cacheFile("a")), fs::file_time_type::clock::now() - std::chrono::minutes(1))
      << "read again, used now";
  // Writing c makes three files and goes over the bound, so b is deleted.
  loadPeaks(audio["c"], cacheFolder(), twoAndAHalf);
  EXPECT_TRUE(fs::exists(cacheFile("a")));
  EXPECT_FALSE(fs::exists(cacheFile("b"))) << "the least recently used";
  EXPECT_TRUE(fs::exists(cacheFile("c")));

  // The oldest is in use: the next oldest goes in its place.
  age("a", std::chrono::hours(3));
  age("c", std::chrono::hours(2));
  // a is the oldest but is in use, so c, the next oldest, is deleted to make room for d.
  loadPeaks(audio["d"], cacheFolder(), {.maxBytes = twoAndAHalf.maxBytes, .inUse = {audio["a"]}});
  EXPECT_TRUE(fs::exists(cacheFile("a")));
  EXPECT_FALSE(fs::exists(cacheFile("c")));
  EXPECT_TRUE(fs::exists(cacheFile("d")));

  // A bound below what is in use deletes every other file and neither of those.
  std::ofstream(cacheFolder() + "/stray.peaks") << "x";
  // The stray file is deleted, but the file with the .part suffix survives even with a bound of 1.
  // b, just written, also stays.
  std::ofstream(cacheFolder() + "/other.peaks.part-1-1") << "half written";
  loadPeaks(audio["b"], cacheFolder(), {.maxBytes = 1, .inUse = {audio["a"]}});
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(cacheFolder()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected{fs::path(cacheFile("a")).filename().string(),
                                    fs::path(cacheFile("b")).filename().string(), "other.peaks.part-1-1"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace ostinel::dsp

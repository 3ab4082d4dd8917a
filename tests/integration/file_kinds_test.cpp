// Playback, the mixdown and the tempo detector read every kind of file the same way: the
// exported mix of a file equals the engine's own render of it, its tempo is found whatever
// its format, and a file one of them refuses, all of them refuse with the same words.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/decoder.h"
#include "audio/mixer_core.h"
#include "audio/sound_reader.h"
#include "dsp/audio_file_error.h"
#include "dsp/mix_plan.h"
#include "project/mixdown_export.h"
#include "support/test_support.h"
#include "support/wav_bytes.h"
#include "support/waveforms.h"
#include "tempo/bpm_detector.h"

namespace ostinel {
namespace {

namespace sig = testing::waveforms;
constexpr int kMixRate = 44100;

struct Kind {
  const char* name;
  const char* extension;
  int format;
  int rate;
};

constexpr double kSeconds = 4.0;

// A stereo click track at 120 BPM: the click on the left, half of it and a quiet tone on
// the right, so the two sides differ.
std::string writeClickTrack(const QString& folder, const Kind& kind) {
  const auto click = sig::clickTrack(120.0, kSeconds, kind.rate);
  std::vector<double> frames(2 * click.size());
  for (std::size_t i = 0; i < click.size(); ++i) {
    frames[2 * i] = click[i];
    frames[2 * i + 1] =
        0.5 * click[i] + 0.05 * std::sin(2 * M_PI * 300.0 * static_cast<double>(i) / kind.rate);
  }
  const std::string path = (folder + "/click." + kind.extension).toStdString();
  SF_INFO info{.frames = 0, .samplerate = kind.rate, .channels = 2, .format = kind.format};
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return {};
  sf_writef_double(file, frames.data(), static_cast<sf_count_t>(click.size()));
  sf_close(file);
  return path;
}

std::int16_t toPcm16(float sum) {
  const double v = std::clamp(static_cast<double>(sum), -1.0, 1.0) * 32767.0;
  return static_cast<std::int16_t>(v < 0 ? v - 0.5 : v + 0.5);
}

// The engine's own render of the file alone at volume 1: its mixer core, with no device.
std::vector<std::int16_t> engineRender(const std::string& path) {
  const auto sound = audio::decodeFile(path, kMixRate);
  audio::MixerCore core(kMixRate);
  core.play(sound, 1.0, 0.0, false);
  std::vector<std::int16_t> out;
  std::vector<float> block(2 * 256);
  for (std::size_t done = 0; done < sound->frames(); done += 256) {
    audio::SoundReader::shared().readOnce();  // far faster than real time: the disk keeps up
    std::fill(block.begin(), block.end(), 0.0f);
    core.render(block.data(), 256);
    const std::size_t n = std::min<std::size_t>(256, sound->frames() - done);
    for (std::size_t i = 0; i < 2 * n; ++i) out.push_back(toPcm16(block[i]));
  }
  return out;
}

std::vector<std::int16_t> exportedFrames(const std::string& path) {
  const auto wav = project::renderMixdownWav({{.audioFilePath = path}});
  if (!wav || wav->size() < 44) return {};
  std::vector<std::int16_t> frames(static_cast<std::size_t>(wav->size() - 44) / 2);
  std::memcpy(frames.data(), wav->data() + 44, frames.size() * 2);
  return frames;
}

TEST(FileKinds, TheExportOfAFileIsWhatTheEngineRendersAndItsTempoIsFound) {
  const Kind kinds[] = {
      {"24-bit WAV", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100},
      {"16-bit WAV at 48 kHz", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000},
      {"float WAV", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100},
      {"8-bit WAV", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100},
      {"MP3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
      {"FLAC", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100},
      {"Ogg Vorbis", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
      {"Opus", "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
  };
  testing::ConsoleCapture console;  // the readers' lines
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    QTemporaryDir dir;
    const std::string path = writeClickTrack(dir.path(), kind);
    ASSERT_FALSE(path.empty()) << "libsndfile cannot write it";

    const auto exported = exportedFrames(path);
    const auto rendered = engineRender(path);
    ASSERT_FALSE(exported.empty());
    ASSERT_EQ(exported.size(), rendered.size()) << "the same length at the mix rate";
    EXPECT_NEAR(static_cast<double>(exported.size()) / 2, kSeconds * kMixRate, 0.05 * kMixRate)
        << "not slowed";
    int worst = 0;
    for (std::size_t i = 0; i < exported.size(); ++i)
      worst = std::max(worst, std::abs(exported[i] - rendered[i]));
    EXPECT_LE(worst, 1) << "LSB";
    const auto loudest = *std::max_element(exported.begin(), exported.end());
    EXPECT_GT(loudest, 20000) << "heard, not silent";

    EXPECT_NEAR(tempo::BpmDetector::analyzeAudioFile(QString::fromStdString(path)), 120.0, 1.5);
  }
}

// What each reader says about a file: the engine's failure, the mixdown's failure or
// console line, the tempo detector's failure.
struct Verdicts {
  std::string engine;
  std::string mixdown;
  std::string tempo;
};

Verdicts verdicts(const std::string& path) {
  Verdicts v;
  try {
    audio::decodeFile(path, kMixRate);
  } catch (const dsp::AudioFileError& e) {
    v.engine = e.what();
  }
  testing::ConsoleCapture console;
  try {
    // With a latency correction: a rate that reads negative once made it read before the data.
    const auto plan = dsp::MixPlan::load({{.audioFilePath = path, .latencyCorrection = 35}});
    std::vector<std::int16_t> frames(2 * static_cast<std::size_t>(plan.frameCount()) + 2);
    plan.render(0, plan.frameCount(), frames.data(), frames.data() + 1, 2);
    for (const std::string& line : console.lines()) {
      if (line.starts_with("Mixer: ") && line.find("Failed to parse") == std::string::npos &&
          line.find("Parsed Header") == std::string::npos) {
        v.mixdown = line.substr(7);
      }
    }
  } catch (const dsp::AudioFileError& e) {
    v.mixdown = e.what();
  }
  try {
    tempo::BpmDetector::analyzeAudioFile(QString::fromStdString(path));
  } catch (const dsp::AudioFileError& e) {
    v.tempo = e.what();
  }
  return v;
}

TEST(FileKinds, AFileOneReaderRefusesEveryReaderRefusesWithTheSameWords) {
  using testing::WavBytes;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string why;
  };
  const Case cases[] = {
      {"rate 0", WavBytes().riff().fmt(1, 2, 0, 16).data(400, 400).bytes, "unsupported sample rate 0"},
      {"rate 2^31", WavBytes().riff().fmt(1, 2, 0x80000000u, 16).data(400, 400).bytes,
       "unsupported sample rate 2147483648"},
      {"rate beyond the engine's limit", WavBytes().riff().fmt(3, 1, 800000, 32).data(400, 400).bytes,
       "unsupported sample rate 800000"},
      {"data chunk before fmt", WavBytes().riff().data(400, 400).fmt(1, 1, 44100, 16).bytes,
       "the data chunk comes before the \"fmt \" chunk"},
      {"data chunk past the end", WavBytes().riff().fmt(1, 1, 44100, 16).data(4000, 400).bytes,
       "the file is cut short: its data chunk declares 4000 bytes, 400 follow"},
      {"no channels", WavBytes().riff().fmt(1, 0, 44100, 16).data(400, 400).bytes,
       "a frame of 0 channels of 16 bits has no bytes"},
      {"no data chunk", WavBytes().riff().fmt(1, 1, 44100, 16).text("LIST").u32(400).zeros(400).bytes,
       "DATA chunk not found"},
      {"no audio at all", std::vector<std::uint8_t>(300, 'x'), "Invalid RIFF header"},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.path() + "/" + c.name + ".wav";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<qint64>(c.bytes.size()));
    file.close();
    const Verdicts v = verdicts(path.toStdString());
    EXPECT_EQ(v.engine, c.why);
    EXPECT_EQ(v.mixdown, c.why);
    EXPECT_EQ(v.tempo, c.why);
  }
}

}  // namespace
}  // namespace ostinel

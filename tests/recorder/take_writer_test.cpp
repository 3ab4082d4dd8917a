#include "recorder/take_writer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>

#include "base/log.h"
#include "recorder/log_lines.h"
#include "recorder/wav_file.h"

namespace ostinel::recorder {
namespace {

using namespace std::chrono_literals;
using testing::readWav;

// One block of stereo frames whose left sample counts up, so lost or reordered blocks show.
QByteArray frames(int first, int count) {
  QByteArray block(count * 4, '\0');
  for (int i = 0; i < count; ++i) {
    const auto value = static_cast<std::int16_t>(first + i);
    std::memcpy(block.data() + 4 * i, &value, 2);
    std::memcpy(block.data() + 4 * i + 2, &value, 2);
  }
  return block;
}

TEST(TakeWriter, WritesACanonicalFileAndKeepsItsHeaderCurrentDuringTheTake) {
  QTemporaryDir dir;
  const QString path = dir.filePath("take.wav");
  TakeWriter writer(path, 44100, 2);
  ASSERT_TRUE(QFileInfo::exists(path)) << "the file exists as soon as the take starts";
  for (int block = 0; block < 10; ++block) writer.push(frames(block * 441, 441));

  // Read while the take still runs, as after a crash: the header already covers the blocks.
  std::optional<testing::WavFile> midway;
  for (int tries = 0; tries < 30 && (!midway || midway->frames() < 4410); ++tries) {
    std::this_thread::sleep_for(100ms);
    midway = readWav(path);
  }
  ASSERT_TRUE(midway);
  EXPECT_EQ(midway->frames(), 4410u);

  writer.push(frames(4410, 100));
  writer.finish();
  const auto wav = readWav(path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->header, (dsp::detail::WavHeader{1, 2, 44100, 16, 44, 4510 * 4}));
  EXPECT_EQ(wav->riffSize(), 4510u * 4 + 36);
  EXPECT_EQ(wav->bytes.size(), 44u + 4510 * 4) << "nothing after the data";
  for (std::size_t i = 0; i < wav->frames(); ++i) ASSERT_EQ(wav->samples[2 * i], static_cast<std::int16_t>(i));
}

TEST(TakeWriter, AFolderThatCannotTakeTheFileFailsAtOnceAndCreatesNothing) {
  QTemporaryDir dir;
  const QString missing = dir.filePath("no/such/folder/take.wav");
  EXPECT_THROW(TakeWriter(missing, 44100, 2), std::runtime_error);
  EXPECT_FALSE(QDir(dir.filePath("no")).exists());

  QDir(dir.path()).mkdir("locked");
  QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  try {
    TakeWriter writer(dir.filePath("locked/take.wav"), 44100, 2);
    if (geteuid() != 0) ADD_FAILURE() << "a read-only folder took the file";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("locked/take.wav"), std::string::npos) << error.what();
  }
}

// The disk refusing more data (here a file size limit, as a full disk would) ends the take:
// a SEVERE line, later blocks ignored, and a valid file of the whole frames that got through.
TEST(TakeWriter, AFailedWriteEndsTheTakeWithAValidFile) {
  log::setRootLevel(log::Level::All);
  log::printToConsole();
  ostinel::testing::ConsoleCapture console;
  QTemporaryDir dir;
  const QString path = dir.filePath("take.wav");

  constexpr rlim_t kLimit = 44 + 4000 + 2;  // not on a frame boundary
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = kLimit;
  setrlimit(RLIMIT_FSIZE, &limited);
  {
    TakeWriter writer(path, 44100, 2);
    writer.push(frames(0, 600));
    writer.push(frames(600, 600));  // crosses the limit
    for (int i = 0; i < 50 && !writer.failed(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(writer.failed());
    writer.push(frames(1200, 600));
    writer.finish();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  log::setListener({});

  const auto wav = readWav(path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->header.dataSize, 4000u);
  EXPECT_EQ(wav->bytes.size(), 4044u);
  EXPECT_EQ(wav->samples[2 * 999], 999);
  bool severe = false;
  for (const auto& line : testing::logLines(console)) {
    severe |= line.level == "SEVERE" && line.message.starts_with("Recording stopped, writing the take failed: ");
  }
  EXPECT_TRUE(severe);
}

}  // namespace
}  // namespace ostinel::recorder

#include "recorder/take_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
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

// Runs `work` in a child process that sees a tmpfs of 64 KiB at `dir` (a mount of its own, in
// a user namespace of its own, so no privilege is needed) and answers what the child wrote
// to `report`; none where the system allows no such namespace.
std::optional<std::string> onATinyDisk(const QString& dir, const std::function<std::string()>& work) {
  int channel[2];
  if (pipe(channel) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    const auto put = [](const char* file, const std::string& text) {
      const int fd = open(file, O_WRONLY);
      const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
        mount("none", dir.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0) {
      _exit(77);
    }
    const std::string text = work();
    if (write(channel[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(1);
    _exit(0);
  }
  close(channel[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) return std::nullopt;
  return text;
}

// A full disk once ended the take with "Unknown error" (a short write has no error of its
// own) and nobody could tell it was the disk. Now the failure says so, and the file is valid.
TEST(TakeWriter, AFullDiskIsReportedAsSuchAndLeavesAValidFile) {
  QTemporaryDir dir;
  const auto report = onATinyDisk(dir.path(), [&] {
    const QString path = dir.filePath("take.wav");
    TakeWriter writer(path, 44100, 2);
    for (int block = 0; block < 40 && !writer.failed(); ++block) {
      writer.push(frames(block * 4410, 4410));
      std::this_thread::sleep_for(30ms);
    }
    for (int i = 0; i < 100 && !writer.failed(); ++i) std::this_thread::sleep_for(20ms);
    writer.finish();
    const auto wav = readWav(path);
    const bool valid = wav && wav->header.dataSize > 0 && wav->bytes.size() == 44 + wav->header.dataSize &&
                       wav->header.dataSize % 4 == 0;
    return std::to_string(writer.failed()) + " " + std::to_string(writer.diskFull()) + " " +
           std::to_string(valid) + " " + writer.failure().toStdString();
  });
  if (!report) GTEST_SKIP() << "no user namespaces here to mount a small disk in";
  EXPECT_EQ(*report, "1 1 1 No space left on device");
}

}  // namespace
}  // namespace ostinel::recorder

// Benchmarks of a take on the private test audio server (started here when not yet up):
//   1. CPU: process CPU time over wall time while a stereo 44.1 kHz take runs (a listener on
//      the level, as in the program), against parecord writing the same take.
//   2. Level delay: from a tone burst to the first level reading that shows it, against the
//      first loud bytes that parec reads from the same input at the same time.
// Usage: bench_recorder [seconds of the CPU take, default 30]
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dsp/wav_format.h"
#include "recorder/server_capture.h"
#include "recorder/recorder_service.h"

namespace {

using namespace ostinel;
using Clock = std::chrono::steady_clock;

// Adds user and system time from an rusage, whole seconds and microseconds summed apart; e.g. 1 s
// 600000 µs user plus 0 s 500000 µs system gives 1 + 1.1 = 2.1 s.
double cpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of this whole process so far, all threads included, so the recorder's own threads count
// toward its figure.
double selfCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return cpuSeconds(usage);
}

// Writes a 1 kHz sine as a stereo 16-bit 44.1 kHz WAV in folder, the same sample in both channels,
// and returns its path; e.g. 0.3 s gives 13230 frames and 52920 data bytes.
QString writeTone(const QString& folder, const QString& name, double seconds, double amplitude) {
  const int frames = static_cast<int>(seconds * 44100);
  // Four bytes per frame, two channels of two bytes each.
  QByteArray data(frames * 4, '\0');
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * 1000.0 * i / 44100)));
    std::memcpy(data.data() + 4 * i, &v, 2);
    std::memcpy(data.data() + 4 * i + 2, &v, 2);
  }
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(data.size()), 44100, 2);
  const QString path = QDir(folder).filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
  file.write(data);
  return path;
}

// Blocks the caller while the Qt event loop keeps running, so signals such as level readings still
// arrive during the wait.
void sleepOnLoop(std::chrono::milliseconds time) { QCoro::waitFor(QCoro::sleepFor(time)); }

// ---- 1. CPU of a take ----

double oursCpuPercent(const QString& folder, int seconds) {
  // The connected listener makes the take deliver its level readings, as it does in the program.
  auto& service = recorder::RecorderService::instance();
  int readings = 0;
  QObject::connect(&service, &recorder::Recorder::amplitude, [&](double) { ++readings; });
  // Both clocks start before start() so the setup of the take is counted too; a failed start
  // returns -1.
  const double cpu0 = selfCpu();
  const auto wall0 = Clock::now();
  if (!QCoro::waitFor(service.start(QDir(folder).filePath("ours.wav"), std::nullopt))) return -1;
  sleepOnLoop(std::chrono::seconds(seconds));
  QCoro::waitFor(service.stop());
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  // Percent of one core: e.g. 0.3 s of CPU over 30 s of wall time gives 1 %.
  return 100.0 * (selfCpu() - cpu0) / wall;
}

// parecord runs as a child for the same time and is stopped with SIGINT; wait4 returns that
// child's own rusage, so only parecord's CPU is counted, not this process's.
double parecordCpuPercent(const QString& folder, int seconds) {
  const std::string out = QDir(folder).filePath("parecord.wav").toStdString();
  const auto wall0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("parecord", "parecord", "--file-format=wav", "--format=s16le", "--rate=44100", "--channels=2",
           out.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec failed; _exit leaves the forked copy without running exit handlers.
    _exit(127);
  }
  sleepOnLoop(std::chrono::seconds(seconds));
  kill(pid, SIGINT);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  return 100.0 * cpuSeconds(usage) / wall;
}

// ---- 2. Delay of the level ----

// parec reading the default input; remembers when loud bytes first arrive after `arm`.
class ParecWatcher {
 public:
  // Starts parec with its stdout into a pipe and a thread that reads that pipe for as long as
  // parec writes; the 10 ms latency keeps each read small.
  ParecWatcher() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      execlp("parec", "parec", "--latency-msec=10", "--format=s16le", "--rate=44100", "--channels=2",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] { read(); });
  }
  // Order matters: stopping parec first ends the pipe so the reader's read returns and join can
  // finish; the read end is closed only after.
  ~ParecWatcher() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    reader_.join();
    close(fd_);
  }
  // Clears the last time, then lets the reader look for the next loud sample.
  void arm() {
    loudAt_ = Clock::time_point{};
    armed_ = true;
  }
  // Empty while still armed, that is while no loud sample has been seen since arm().
  std::optional<Clock::time_point> loudAt() const {
    if (armed_) return std::nullopt;
    return loudAt_;
  }

 private:
  void read() {
    // 1764 bytes are 441 stereo 16-bit frames, 10 ms at 44.1 kHz.
    char buffer[1764];
    for (;;) {
      // Zero means parec closed its end and below zero an error; both end the thread.
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      // Steps through both channels sample by sample and stops scanning once a loud sample
      // disarms.
      for (ssize_t i = 0; armed_ && i + 1 < got; i += 2) {
        std::int16_t sample;
        std::memcpy(&sample, buffer + i, 2);
        // 3000 of 32767 is about -21 dBFS; the half-scale burst peaks near 16384.
        if (std::abs(static_cast<int>(sample)) > 3000) {
          loudAt_ = Clock::now();
          armed_ = false;
        }
      }
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  // Atomic because the reader thread sets it and the main thread reads and sets it.
  std::atomic<bool> armed_{false};
  Clock::time_point loudAt_;
};

// Upper median: of four values it takes the third smallest; 0 when every trial was dropped.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Eight trials, each after 700 ms of quiet: arm parec, play a 0.3 s half-scale burst, then poll
// the capture's level until it passes -30 dBFS or 3 s go by. Trials where either side saw nothing
// are dropped; all times run from starting paplay.
void levelDelay(const QString& folder) {
  recorder::ServerCapture capture;
  recorder::RecordConfig config;
  // One capture serves all trials; parec is started after it.
  QCoro::waitFor(capture.start(config, QDir(folder).filePath("delay.wav"), std::nullopt));
  ParecWatcher parec;
  const QString burst = writeTone(folder, "burst.wav", 0.3, 0.5);
  std::vector<double> ours, reference, oursAfterReference;
  for (int trial = 0; trial < 8; ++trial) {
    sleepOnLoop(std::chrono::milliseconds(700));  // quiet again
    parec.arm();
    QProcess player;
    const auto t0 = Clock::now();
    player.start("paplay", {burst});
    std::optional<Clock::time_point> oursAt;
    // Polls about once a millisecond, each poll awaited on the event loop.
    while (!oursAt && Clock::now() - t0 < std::chrono::seconds(3)) {
      if (QCoro::waitFor(capture.currentAmplitude()) > -30.0) oursAt = Clock::now();
      else sleepOnLoop(std::chrono::milliseconds(1));
    }
    // Waiting for the burst to end gives parec time to read it before loudAt is taken.
    player.waitForFinished();
    const auto refAt = parec.loudAt();
    if (!oursAt || !refAt) continue;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    ours.push_back(ms(*oursAt - t0));
    reference.push_back(ms(*refAt - t0));
    oursAfterReference.push_back(ms(*oursAt - *refAt));
  }
  QCoro::waitFor(capture.stop());
  std::printf("level delay (median of %zu bursts, from starting paplay):\n", ours.size());
  std::printf("  ours  (take level > -30 dBFS)   %7.1f ms\n", median(ours));
  std::printf("  parec (first loud bytes read)   %7.1f ms\n", median(reference));
  std::printf("  ours after parec                %7.1f ms   ratio ours/parec %.2f\n", median(oursAfterReference),
              median(reference) > 0 ? median(ours) / median(reference) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  // Without the variable, re-executes through the script with this program's own argv after the
  // script path; execv returns only on failure.
  if (std::getenv("OSTINEL_TEST_AUDIO") == nullptr) {
    // Needs the private audio server: run again inside it.
    std::vector<char*> args{const_cast<char*>(OSTINEL_SOURCE_DIR "/scripts/with-test-audio.sh")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::perror("with-test-audio.sh");
    return 1;
  }
  QCoreApplication app(argc, argv);
  // At least 1; a non-numeric argument gives atoi 0, which becomes 1.
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  QTemporaryDir dir;

  QProcess tone;  // something to record while the CPU is measured
  // The tone lasts 2 × seconds + 5 so that it covers both takes, ours and then parecord's, run one
  // after the other.
  tone.start("paplay", {writeTone(dir.path(), "tone.wav", 2.0 * seconds + 5, 0.5)});
  tone.waitForStarted();
  const double ours = oursCpuPercent(dir.path(), seconds);
  const double reference = parecordCpuPercent(dir.path(), seconds);
  tone.kill();
  tone.waitForFinished();
  std::printf("recorder CPU, %d s stereo 44.1 kHz take (CPU time / wall time, one core = 100 %%):\n", seconds);
  std::printf("  ours      %6.3f %%   (target <= 1 %%)\n", ours);
  std::printf("  parecord  %6.3f %%\n", reference);
  std::printf("  ratio ours/parecord %.2f\n", reference > 0 ? ours / reference : 0.0);

  levelDelay(dir.path());
  return 0;
}

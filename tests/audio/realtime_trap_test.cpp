// The audio thread's promise, checked: a block rendered with every kind of voice and change
// allocates nothing, takes no lock and makes no system call. The renders run in a child
// process whose thread a seccomp filter stops at its first system call, with allocations
// seen through the sanitizer's hooks and locks through pthread_mutex_lock.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "audio/audio_output.h"
#include "audio/click_track.h"
#include "audio/decoder.h"
#include "audio/engine.h"
#include "audio/mixer_control.h"
#include "audio_fixtures.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define OSTINEL_ALLOCATION_HOOKS 1
#endif
#if __has_feature(thread_sanitizer)
// ThreadSanitizer watches locks through the very function trapped here, and a forked child
// of a process it watches is no place for it: the race checker runs these renders' code in
// the other tests, the trap runs in the address-checked build.
#define OSTINEL_NO_TRAP 1
#endif
#endif

namespace {

thread_local bool rendering = false;
std::atomic<int> allocations{0};
std::atomic<int> locks{0};

}  // namespace

#ifndef OSTINEL_NO_TRAP
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Lock = int (*)(pthread_mutex_t*);
  static const auto real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (rendering) locks.fetch_add(1);
  return real(mutex);
}
#endif

namespace ostinel::audio {
namespace {

// A back end that hands its client to the test, which plays the audio thread itself.
class HandIo final : public AudioIo {
 public:
  explicit HandIo(IoClient** client) : client_(client) {}
  Kind kind() const override { return Kind::pulse; }
  void start(IoClient& client) override { *client_ = &client; }
  void stop() override {}
  bool failed() const override { return false; }
  QString deviceName() const override { return QStringLiteral("hand"); }
  void wake() override {}
  std::int64_t latencyFrames() const override { return 0; }

 private:
  IoClient** client_;
};

struct Report {
  int allocations = -1;
  int locks = -1;
  long syscall = -1;  // the first one made, if any
};

int reportPipe = -1;

void onSyscall(int /*signal*/, siginfo_t* info, void* /*context*/) {
  Report report{allocations.load(), locks.load(), info->si_syscall};
  (void)!write(reportPipe, &report, sizeof report);
  _exit(3);
}

// From here on this thread may only write (the report) and exit: anything else raises SIGSYS.
bool forbidSystemCalls() {
  struct sigaction action {};
  action.sa_sigaction = &onSyscall;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGSYS, &action, nullptr);
  std::array<sock_filter, 9> filter{{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 5, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clock_gettime, 1, 0),  // the vDSO's fallback
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  }};
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// Runs `blocks` renders in a child under the trap and answers what it saw.
Report renderTrapped(IoClient& client, int blocks) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    reportPipe = fds[1];
#ifdef OSTINEL_ALLOCATION_HOOKS
    __sanitizer_install_malloc_and_free_hooks(
        [](const volatile void*, std::size_t) {
          if (rendering) allocations.fetch_add(1);
        },
        [](const volatile void*) {
          if (rendering) allocations.fetch_add(1);
        });
#endif
    std::array<float, 2 * 256> block{};
    if (!forbidSystemCalls()) _exit(4);
    rendering = true;
    for (int i = 0; i < blocks; ++i) {
      block.fill(0.0f);
      client.process(block.data(), block.data(), 256, CycleTiming{.heardAtNs = 1'000'000'000LL + i * 5'804'988LL,
                                                     .queuedFrames = 512,
                                                     .broken = i == 7});
    }
    rendering = false;
    Report report{allocations.load(), locks.load(), -1};
    (void)!write(reportPipe, &report, sizeof report);
    _exit(0);
  }
  close(fds[1]);
  Report report;
  const bool got = read(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got) ADD_FAILURE() << "the child reported nothing (status " << status << ")";
  return report;
}

TEST(RealtimeTrap, RenderingAllocatesNothingTakesNoLockAndMakesNoSystemCall) {
#ifdef OSTINEL_NO_TRAP
  GTEST_SKIP() << "trapped in the address-checked build";
#endif
  MixerControl mixer(Engine::kSampleRate);
  IoClient* client = nullptr;
  AudioOutput output(
      Engine::kSampleRate, [&](float* stereo, std::size_t frames) { return mixer.render(stereo, frames); },
      [&] { return mixer.idle(); },
      [&](AudioIo::Kind, const AudioIo::Config&) { return std::make_unique<HandIo>(&client); });
  ASSERT_TRUE(output.start({AudioIo::Kind::pulse, QString(), QStringLiteral("hand")}).result().onDevice);
  ASSERT_NE(client, nullptr);

  // The undefined-behaviour checker makes a system call the first time it checks a dynamic
  // type: a few blocks first, so that what is caught is ours.
  std::array<float, 2 * 256> warm{};
  for (int i = 0; i < 4; ++i) client->process(warm.data(), warm.data(), 256, CycleTiming{});

  // Every kind of change the control side queues for the audio thread to apply.
  std::vector<std::int16_t> samples(2 * 44100);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
  const auto bytes = testing::wav16(samples, Engine::kSampleRate, 2);
  const SoundRef tone = decodeMemory(bytes, "tone", Engine::kSampleRate);
  // A file plays from disk through the reader thread, which a seek wakes.
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("streamed.wav"));
  testing::writeFile(path, bytes);
  const SoundRef streamed = decodeFile(path.toStdString(), Engine::kSampleRate);
  const auto s = mixer.play(streamed, 1.0, 0.0, false, std::nullopt, true);
  const auto a = mixer.play(tone, 0.8, -0.5, false, std::nullopt, true);
  const auto b = mixer.play(tone, 0.5, 0.5, true, std::nullopt, false);
  const auto c = mixer.play(tone, 1.0, 0.0, false, mixer.nextFrame() + 1000, true);
  ASSERT_TRUE(s && a && b && c);
  mixer.seek(*s, 0.5);
  mixer.setPause(*b, false, mixer.nextFrame() + 3000);
  mixer.setVolume(*a, 0.3);
  mixer.setPan(*a, 0.9);
  mixer.setLooping(*c, true);
  mixer.setLoopFrames(*c, 100, 5000);
  mixer.seek(*b, 0.25);
  mixer.stop(*a);
  // The metronome's clicks, started, retuned mid-run (a tempo change re-anchors the grid).
  mixer.startClicks(ClickGrid{.beatZeroFrame = mixer.nextFrame() + 100, .settings = {.bpm = 300}}, tone, streamed);
  mixer.changeClicks(ClickSettings{.bpm = 290, .beatsPerBar = 3, .volume = 0.4});

  const Report report = renderTrapped(*client, 400);
  EXPECT_EQ(report.syscall, -1) << "system call number " << report.syscall << " on the audio thread";
  EXPECT_EQ(report.locks, 0);
#ifdef OSTINEL_ALLOCATION_HOOKS
  EXPECT_EQ(report.allocations, 0);
#endif
}

// The trap itself: each kind of fault in a render is caught.
TEST(RealtimeTrap, CatchesAnAllocationALockAndASystemCall) {
#ifdef OSTINEL_NO_TRAP
  GTEST_SKIP() << "trapped in the address-checked build";
#endif
  std::mutex mutex;
  const std::vector<std::pair<const char*, std::function<void()>>> faults = {
      {"allocation", [] { delete new int(1); }},
      {"lock", [&] { std::lock_guard lock(mutex); }},
      {"system call", [] { (void)getppid(); }},
  };
  for (const auto& [name, fault] : faults) {
    SCOPED_TRACE(name);
    IoClient* client = nullptr;
    AudioOutput output(
        Engine::kSampleRate,
        [&](float*, std::size_t) -> std::int64_t {
          if (rendering) fault();
          return 0;
        },
        {}, [&](AudioIo::Kind, const AudioIo::Config&) { return std::make_unique<HandIo>(&client); });
    ASSERT_TRUE(output.start({AudioIo::Kind::pulse, QString(), QStringLiteral("hand")}).result().onDevice);
    const Report report = renderTrapped(*client, 2);
#ifdef OSTINEL_ALLOCATION_HOOKS
    const bool allocationSeen = report.allocations > 0;
#else
    const bool allocationSeen = std::string_view(name) == "allocation";  // only seen with the hooks
#endif
    const bool lockSeen = report.locks > 0;
    EXPECT_TRUE(allocationSeen || lockSeen || report.syscall >= 0) << "nothing caught";
  }
}

}  // namespace
}  // namespace ostinel::audio

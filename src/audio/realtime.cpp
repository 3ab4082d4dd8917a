/*
 * Raises the calling thread to SCHED_FIFO, first with pthread_setschedparam and, when the kernel
 * refuses, by asking RealtimeKit over the D-Bus system bus through the helper above. The priority
 * is clamped to the SCHED_FIFO range before either attempt. The result is empty on success, else
 * one message that carries both failures.
 */
#include "audio/realtime.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace ostinel::audio {
namespace {

std::string viaRealtimeKit(int priority) {
  // RealtimeKit grants only as much as its own limit and only with RLIMIT_RTTIME set, so
  // that a runaway thread cannot lock up the machine.
  QDBusInterface kit(QStringLiteral("org.freedesktop.RealtimeKit1"), QStringLiteral("/org/freedesktop/RealtimeKit1"),
                     QStringLiteral("org.freedesktop.RealtimeKit1"), QDBusConnection::systemBus());
  if (!kit.isValid()) return "RealtimeKit is not reachable";
  const QVariant most = kit.property("MaxRealtimePriority");
  // When the service reports no maximum, the requested priority goes through unchanged and the
  // service decides.
  const int allowed = most.isValid() ? std::min(priority, most.toInt()) : priority;
  const QVariant limit = kit.property("RTTimeUSecMax");
  if (limit.isValid()) {
    rlimit rt{};
    rt.rlim_cur = rt.rlim_max = static_cast<rlim_t>(limit.toLongLong());
    setrlimit(RLIMIT_RTTIME, &rt);
  }
  // RealtimeKit names a thread by its kernel thread id, which the gettid system call gives.
  const auto thread = static_cast<quint64>(syscall(SYS_gettid));
  const QDBusReply<void> reply = kit.call(QStringLiteral("MakeThreadRealtime"), thread, static_cast<quint32>(allowed));
  if (!reply.isValid()) return "RealtimeKit refused: " + reply.error().message().toStdString();
  return {};
}

}  // namespace

std::string makeThisThreadRealtime(int priority) {
  sched_param param{};
  // On Linux the range is 1 to 99, so 70 stays 70 and 150 becomes 99.
  param.sched_priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
  const int direct = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  if (direct == 0) return {};
  const std::string kit = viaRealtimeKit(param.sched_priority);
  if (kit.empty()) return {};
  // pthread_setschedparam returns its error number instead of setting errno, so strerror takes
  // `direct`.
  return std::string("SCHED_FIFO refused (") + std::strerror(direct) + "), " + kit;
}

}  // namespace ostinel::audio

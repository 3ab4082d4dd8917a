#pragma once

// A private headless JACK server for a benchmark (the dummy driver: the clock and callbacks
// of a real card, no card), a listener that checks a ramp as it arrives and counts the
// server's xruns, and a minimal client playing that ramp: the reference our engine is
// measured against.
#include <jack/jack.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "bench_support.h"
#include "ramp_check.h"

namespace ostinel::bench {

// The server is named by the benchmark, the same in every run: JACK keeps a table of servers
// in /dev/shm and frees an entry only for a server of the same name. It is ended by SIGTERM
// alone, so that it always clears its entry.
class BenchJackServer {
 public:
  BenchJackServer(const QString& name, int period) : name_(QStringLiteral("ostinel-bench-") + name) {
    process_.setProgram(QStringLiteral("jackd"));
    process_.setArguments({"-n", name_, "-d", "dummy", "-r", "44100", "-p", QString::number(period)});
    // Its log tells which client was late in a cycle (the xrun callback reports only the
    // driver's xruns); our clients' library lines (the probes before it answers) are noise.
    log_ = QString::fromStdString((scratchDir() / ("jackd-" + name.toStdString() + ".log")).string());
    process_.setStandardOutputFile(log_);
    process_.setStandardErrorFile(log_, QIODevice::Append);
    jack_set_error_function(+[](const char*) {});
    jack_set_info_function(+[](const char*) {});
    process_.start();
    process_.waitForStarted(5000);
    qputenv("JACK_DEFAULT_SERVER", name_.toUtf8());
    for (int i = 0; i < 100 && !answers(); ++i) QThread::msleep(50);
  }
  ~BenchJackServer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    process_.waitForFinished(30000);
  }
  bool running() const { return process_.state() == QProcess::Running && answers(); }
  // The cycles the server has reported so far in which a client whose name starts with
  // `client` had not finished in time.
  int lateCycles(const QString& client) const {
    QFile file(log_);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray needle = ("client = " + client).toUtf8();
    int late = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
      late += line.contains(needle) && line.contains("not finished") ? 1 : 0;
    return late;
  }

 private:
  static bool answers() {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
  }
  QString name_;
  QString log_;
  QProcess process_;
};

// A JACK client of the benchmark's own; closed with the object.
class BenchClient {
 public:
  explicit BenchClient(const char* name) {
    jack_status_t status{};
    client_ = jack_client_open(name, JackNoStartServer, &status);
  }
  ~BenchClient() {
    if (client_ != nullptr) jack_client_close(client_);
  }
  BenchClient(const BenchClient&) = delete;
  BenchClient& operator=(const BenchClient&) = delete;
  bool ok() const { return client_ != nullptr; }
  jack_client_t* client() const { return client_; }

 protected:
  jack_client_t* client_ = nullptr;
};

// The reference: the ramp, written straight into its port in every period.
class RampPlayer : public BenchClient {
 public:
  RampPlayer() : BenchClient("bench-ramp") {
    if (client_ == nullptr) return;
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &RampPlayer::process, this);
    jack_activate(client_);
  }
  void play() { playing_ = true; }
  void stop() { playing_ = false; }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* me = static_cast<RampPlayer*>(self);
    auto* out = static_cast<float*>(jack_port_get_buffer(me->out_, frames));
    const bool playing = me->playing_.load(std::memory_order_relaxed);
    for (jack_nframes_t i = 0; i < frames; ++i) {
      out[i] = playing ? static_cast<float>(RampCheck::kLow + me->next_++ % RampCheck::kPeriod) / 32768.0f : 0.0f;
    }
    return 0;
  }
  jack_port_t* out_ = nullptr;
  std::atomic<bool> playing_{false};
  std::int64_t next_ = 0;
};

// Hears one output port: the ramp's gaps and breaks while counting, the JACK frame of the
// first sound, and the server's xruns (reported to every client).
class RampListener : public BenchClient {
 public:
  RampListener() : BenchClient("bench-listener") {
    if (client_ == nullptr) return;
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &RampListener::process, this);
    jack_set_xrun_callback(client_, &RampListener::onXrun, this);
    jack_activate(client_);
  }
  // Connects the first output port whose name matches `pattern` (a regular expression).
  bool listenTo(const char* pattern) {
    const char** ports = jack_get_ports(client_, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (ports == nullptr) return false;
    const bool connected = jack_connect(client_, ports[0], jack_port_name(in_)) == 0;
    jack_free(ports);
    return connected;
  }
  void count(bool on) { counting_ = on; }
  int gaps() const { return gaps_.load(); }
  int breaks() const { return breaks_.load(); }
  int xruns() const { return xruns_.load(); }
  std::int64_t firstSoundFrame() const { return firstSound_.load(); }  // -1: none yet

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* me = static_cast<RampListener*>(self);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(me->in_, frames));
    if (me->firstSound_.load(std::memory_order_relaxed) < 0) {
      for (jack_nframes_t i = 0; i < frames; ++i) {
        if (in[i] != 0.0f) {
          me->firstSound_ = static_cast<std::int64_t>(jack_last_frame_time(me->client_)) + i;
          break;
        }
      }
    }
    if (!me->counting_.load(std::memory_order_relaxed)) return 0;
    for (jack_nframes_t i = 0; i < frames; ++i)
      me->check_.feed(static_cast<std::int16_t>(std::lrint(in[i] * 32768.0f)));
    me->gaps_.store(me->check_.gaps(), std::memory_order_relaxed);
    me->breaks_.store(me->check_.breaks(), std::memory_order_relaxed);
    return 0;
  }
  static int onXrun(void* self) {
    ++static_cast<RampListener*>(self)->xruns_;
    return 0;
  }
  jack_port_t* in_ = nullptr;
  std::atomic<bool> counting_{false};
  RampCheck check_;
  std::atomic<int> gaps_{0}, breaks_{0}, xruns_{0};
  std::atomic<std::int64_t> firstSound_{-1};
};

}  // namespace ostinel::bench

#pragma once

#include <jack/jack.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QThread>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

namespace ostinel::testing {

// A headless JACK server (the dummy driver: no sound card, the same clock and callbacks as a
// real one) that nothing else uses; the clients of this process reach it through
// JACK_DEFAULT_SERVER. The test runner starts one for the run (OSTINEL_TEST_JACK names it); a
// test that must end its server starts one of its own, named after the test, the same in
// every run: JACK keeps a small table of servers, and frees an entry only for a server of the
// same name whose process is gone.
class JackServer {
 public:
  enum class Kind { shared, own };
  explicit JackServer(const QString& name, Kind kind = Kind::shared) {
    const QByteArray shared = qgetenv("OSTINEL_TEST_JACK");
    if (kind == Kind::shared && !shared.isEmpty()) {
      qputenv("JACK_DEFAULT_SERVER", shared);
      return;
    }
    name_ = QStringLiteral("ostinel-") + name;
    process_.setProgram(QStringLiteral("jackd"));
    process_.setArguments({QStringLiteral("-n"), name_, QStringLiteral("-d"), QStringLiteral("dummy"),
                           QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-p"), QStringLiteral("256")});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    process_.waitForStarted(5000);
    qputenv("JACK_DEFAULT_SERVER", name_.toUtf8());
    for (int i = 0; i < 100 && !answers(); ++i) QThread::msleep(50);
  }
  ~JackServer() { stop(); }
  bool running() const { return (name_.isEmpty() || process_.state() == QProcess::Running) && answers(); }
  bool own() const { return !name_.isEmpty(); }
  // Ends a server of the test's own: its clients lose it mid-period.
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(1000);
  }

 private:
  static bool answers() {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
  }
  QString name_;  // empty: the run's shared server
  QProcess process_;
};

// A client that listens to our output ports: the JACK frame at which the first sound arrived.
class JackListener {
 public:
  JackListener() {
    jack_status_t status{};
    client_ = jack_client_open("listener", JackNoStartServer, &status);
    if (client_ == nullptr) return;
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &JackListener::process, this);
    jack_set_xrun_callback(client_, &JackListener::xrun, this);
    jack_activate(client_);
  }
  ~JackListener() {
    if (client_ != nullptr) jack_client_close(client_);
  }
  bool ok() const { return client_ != nullptr; }
  // Connects the first port whose name matches `pattern` (a regular expression).
  bool listenTo(const char* pattern) {
    const char** ports = jack_get_ports(client_, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (ports == nullptr) return false;
    const bool connected = jack_connect(client_, ports[0], jack_port_name(in_)) == 0;
    jack_free(ports);
    return connected;
  }
  std::int64_t firstSoundFrame() const { return firstSound_.load(); }  // -1: none yet
  int xruns() const { return xruns_.load(); }  // periods the server skipped since this client came
  jack_client_t* client() const { return client_; }

 private:
  static int xrun(void* self) {
    static_cast<JackListener*>(self)->xruns_.fetch_add(1);
    return 0;
  }
  static int process(jack_nframes_t frames, void* self) {
    auto* me = static_cast<JackListener*>(self);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(me->in_, frames));
    if (me->firstSound_.load() >= 0) return 0;
    for (jack_nframes_t i = 0; i < frames; ++i) {
      if (in[i] != 0.0f) {
        me->firstSound_ = static_cast<std::int64_t>(jack_last_frame_time(me->client_)) + i;
        break;
      }
    }
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* in_ = nullptr;
  std::atomic<std::int64_t> firstSound_{-1};
  std::atomic<int> xruns_{0};
};

// A client that plays a ramp into our input ports: each sample says which JACK frame it was
// played on (modulo kRampLength), so a recording shows any frame lost, doubled or moved.
class JackRamp {
 public:
  static constexpr std::int64_t kRampLength = 20000;  // exact as 16-bit samples (n / 32767)
  JackRamp() {
    jack_status_t status{};
    client_ = jack_client_open("ramp", JackNoStartServer, &status);
    if (client_ == nullptr) return;
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &JackRamp::process, this);
    jack_activate(client_);
  }
  ~JackRamp() {
    if (client_ != nullptr) jack_client_close(client_);
  }
  bool ok() const { return client_ != nullptr; }
  bool feed(const char* pattern) {  // our input ports, by a regular expression
    const char** ports = jack_get_ports(client_, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    if (ports == nullptr) return false;
    bool connected = true;
    for (std::size_t i = 0; ports[i] != nullptr; ++i)
      connected = jack_connect(client_, jack_port_name(out_), ports[i]) == 0 && connected;
    jack_free(ports);
    return connected;
  }
  static std::int16_t sampleAt(std::int64_t frame) { return static_cast<std::int16_t>(frame % kRampLength); }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* me = static_cast<JackRamp*>(self);
    auto* out = static_cast<float*>(jack_port_get_buffer(me->out_, frames));
    const auto first = static_cast<std::int64_t>(jack_last_frame_time(me->client_));
    for (jack_nframes_t i = 0; i < frames; ++i)
      out[i] = static_cast<float>((first + i) % kRampLength) / 32767.0f;
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
};

}  // namespace ostinel::testing

// From process start to the first painted frame of the main screen (budget 250 ms), and the
// resident memory then (budget 80 MiB), beside a bare Qt window measured the same way.
// Run under a display (./ostinel bench provides a virtual one).
#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The time on the steady clock, in nanoseconds. `bareWindow` reports its first frame with this
// same function, so its printed value and `started` in `measure` can be subtracted directly.
long long steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One run's figures: `ms` is the time from just before launch to the reported first frame, and
// `mib` is the resident memory the report gives.
struct Sample {
  double ms;
  double mib;
};

// Starts `program` with the probe on and reads its report.
bool measure(const QString& program, const QStringList& args, Sample& out) {
  // Only standard error is parsed, so the probe's report must go there.
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("OSTINEL_STARTUP_PROBE"), QStringLiteral("1"));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  // `started` is read just before `start`, so the figure includes launching the process.
  const long long started = steadyNs();
  process.start(program, args);
  // The child must quit by itself within 20 s; `bareWindow` does so through
  // `QCoreApplication::exit`. A timeout returns false, and so does output with no probe line.
  if (!process.waitForFinished(20000)) return false;
  const QList<QByteArray> lines = process.readAllStandardError().split('\n');
  for (const QByteArray& line : lines) {
    if (!line.startsWith("startup-probe:")) continue;
    // The field after the first space, cut at '='. A missing field gives an empty value and so 0.
    // Example: "startup-probe: first-frame-ns=5200000000 rss-kib=40960" with started = 5000000000
    // gives 200 ms and 40 MiB.
    const long long frame = line.split(' ').value(1).split('=').value(1).toLongLong();
    const long kib = line.split(' ').value(2).split('=').value(1).toLong();
    out = {static_cast<double>(frame - started) / 1e6, static_cast<double>(kib) / 1024.0};
    return true;
  }
  return false;
}

// Sorts on `ms` only, so `mib` comes from the run with the median time rather than being a median
// of its own. With five samples this is index 2; with an even count it is the upper middle. The
// vector must not be empty.
Sample median(std::vector<Sample> samples) {
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.ms < b.ms; });
  return samples[samples.size() / 2];
}

int bareWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(800, 600);
  // Set on the first paint, so later paints report nothing.
  bool reported = false;
  struct Filter : QObject {
    bool* reported;
    explicit Filter(bool* r) : reported(r) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint && !*reported) {
        *reported = true;
        // The zero-delay timer prints after the paint event has gone back to the event loop.
        // Memory is reported as 0, because only our app's memory is judged.
        QTimer::singleShot(0, [] {
          std::fprintf(stderr, "startup-probe: first-frame-ns=%lld rss-kib=0\n", steadyNs());
          QCoreApplication::exit(0);
        });
      }
      // The event is passed on, not consumed, so the window still paints.
      return QObject::eventFilter(o, e);
    }
  } filter(&reported);
  window.installEventFilter(&filter);
  window.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  // The `--bare` check comes before any application object exists, so the child can create its own
  // `QApplication`.
  if (argc > 1 && QByteArray(argv[1]) == "--bare") return bareWindow(argc, argv);
  QCoreApplication app(argc, argv);
  const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(OSTINEL_APP);
  std::vector<Sample> ours, bare;
  // Five rounds, each measuring ours and then the bare window, so both see the same machine state.
  // A failed run is simply left out.
  for (int run = 0; run < 5; ++run) {
    Sample s{};
    if (measure(program, {}, s)) ours.push_back(s);
    if (measure(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")}, s)) bare.push_back(s);
  }
  // With no successful run on either side there is no median to take.
  if (ours.empty() || bare.empty()) {
    std::printf("startup: no first frame reported (is there a display?)\n");
    return 1;
  }
  const Sample o = median(ours), b = median(bare);
  std::printf("startup to first frame: ours %.1f ms, bare Qt window %.1f ms, ratio %.2f (budget 250 ms: %s)\n", o.ms,
              b.ms, o.ms / b.ms, o.ms <= 250 ? "met" : "NOT met");
  std::printf("resident memory at first frame: %.1f MiB (budget 80 MiB: %s)\n", o.mib, o.mib <= 80 ? "met" : "NOT met");
  return 0;
}

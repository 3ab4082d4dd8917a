#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace ostinel::shell {

// Turns SIGTERM (the session ending) and SIGINT (Ctrl+C in a terminal) into `quit`, called
// once on the event loop, so that the program ends as its Quit button does instead of dying
// in the middle of a take. The handler itself only writes into a pipe; a second signal
// while `quit` is still running ends the process the default way. One instance at a time;
// its end restores the default handling.
class QuitOnSignals : public QObject {
 public:
  explicit QuitOnSignals(std::function<void()> quit, QObject* parent = nullptr);
  ~QuitOnSignals() override;

 private:
  void onSignal();

  std::function<void()> quit_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace ostinel::shell

#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <vector>

class QMainWindow;

namespace ostinel {
class MixerScreen;
}

namespace ostinel::shell {

// The start-up steps after the error hooks and logging: microphone permission, the window,
// the audio services, then the home screen.
class Startup {
 public:
  using ServiceInit = std::function<QCoro::Task<>()>;

  // `services` are initialised in order inside one guarded block: the first failure skips
  // the rest, is printed on the console and recorded in the crash log, and start-up goes on.
  Startup(QMainWindow& window, std::vector<ServiceInit> services);

  QCoro::Task<> run();

  // The home screen, once `run` has built it.
  MixerScreen* home() const { return home_; }

 private:
  void prepareWindow();
  QCoro::Task<> initServices();

  QMainWindow& window_;
  std::vector<ServiceInit> services_;
  MixerScreen* home_ = nullptr;
};

}  // namespace ostinel::shell

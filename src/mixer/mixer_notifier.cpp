#include "mixer/mixer_notifier.h"

#include <QCoreApplication>

namespace ostinel {

MixerNotifier::MixerNotifier(MixerServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      transport_(store_, services_.playback, services_.metronome, services_.scheduler),
      mix_(store_, services_.playback),
      takes_(store_, transport_, files_, services_.recorder, services_.playback, services_.metronome,
             services_.scheduler, services_.preferences),
      project_(store_, transport_, mix_, files_, services_.playback, services_.metronome, services_.projects,
               services_.filePicker) {
  if (!services_.exitProcess) services_.exitProcess = [](int code) { QCoreApplication::exit(code); };
  transport_.setTakeEnder([this] { return takes_.toggleRecord(); });
  // On every install, before the views hear of it: the input follows the arming, the session
  // is written soon, and the project knows whether it holds unsaved changes.
  store_.follow([this] { takes_.syncInput(); });
  store_.follow([this] { scheduleAutosave(); });
  store_.follow([this] { project_.updateProjectStatus(); });
}

MixerNotifier::~MixerNotifier() = default;

QCoro::Task<> MixerNotifier::init() {
  co_await takes_.init();
}

}  // namespace ostinel

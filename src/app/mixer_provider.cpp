#include "app/mixer_provider.h"

#include <QFileDialog>

#include "audio/audio_service.h"
#include "audio/metronome_service.h"
#include "recorder/recorder_service.h"

namespace ostinel::shell {
namespace {

// TEMPORARY until the screen's own dialogs land.
class DialogFilePicker : public FilePicker {
 public:
  QCoro::Task<std::optional<QString>> openAudioFile() override {
    const QString path = QFileDialog::getOpenFileName(nullptr, QString(), QString(),
                                                      QStringLiteral("Audios (*.aac *.midi *.mp3 *.ogg *.wav *.m4a)"));
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
  }
};

}  // namespace

MixerNotifier& mixerProvider() {
  static QtScheduler scheduler;
  static DialogFilePicker picker;
  static const std::unique_ptr<project::ProjectService> projects = project::ProjectService::create();
  static MixerNotifier* const controller =
      new MixerNotifier(MixerServices{audio::AudioService::instance(), audio::MetronomeService::instance(),
                                      recorder::RecorderService::instance(), scheduler, picker, *projects});
  return *controller;
}

}  // namespace ostinel::shell

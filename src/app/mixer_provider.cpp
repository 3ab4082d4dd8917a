/*
 * Creates the shared scheduler, file picker and controller as function-local statics, so whichever
 * caller reaches them first builds them and every later call returns the same objects.
 */
#include "app/mixer_provider.h"

#include "audio/audio_service.h"
#include "audio/metronome_service.h"
#include "recorder/recorder_service.h"

namespace ostinel::shell {

Scheduler& mixerScheduler() {
  static QtScheduler scheduler;
  return scheduler;
}

ui::QtFilePicker& mixerFilePicker() {
  static ui::QtFilePicker picker;
  return picker;
}

MixerNotifier& mixerProvider() {
  static const std::unique_ptr<project::ProjectService> projects = project::ProjectService::create();
  // Never deleted, so it is not destroyed at exit; `projects` is declared first so it is built
  // before the controller takes its reference.
  static MixerNotifier* const controller =
      new MixerNotifier(MixerServices{audio::AudioService::instance(), audio::MetronomeService::instance(),
                                      recorder::RecorderService::instance(), mixerScheduler(), mixerFilePicker(),
                                      *projects});
  return *controller;
}

}  // namespace ostinel::shell

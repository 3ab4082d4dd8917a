#pragma once

#include "base/scheduler.h"
#include "mixer/mixer_notifier.h"
#include "ui/qt_file_picker.h"

namespace ostinel::shell {

// The one controller over the process-wide services, created by its first reader and kept
// until the process ends.
MixerNotifier& mixerProvider();

// What the controller was built with and the screen needs too: the clock they share, and the
// track loader's file dialog (which gets the screen as its parent once that exists).
Scheduler& mixerScheduler();
ui::QtFilePicker& mixerFilePicker();

}  // namespace ostinel::shell

#pragma once

#include "mixer/mixer_notifier.h"

namespace ostinel::shell {

// The one controller over the process-wide services, created by its first reader and kept
// until the process ends.
MixerNotifier& mixerProvider();

}  // namespace ostinel::shell

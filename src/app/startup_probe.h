#pragma once

class QWidget;

namespace ostinel::shell {

// For the start-up benchmark: with OSTINEL_STARTUP_PROBE set, the first frame painted by
// `screen` prints "startup-probe: first-frame-ns=<steady clock> rss-kib=<resident memory>"
// on standard error and ends the program. Without the variable it does nothing.
void installStartupProbe(QWidget* screen);

}  // namespace ostinel::shell

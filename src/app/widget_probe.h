#pragma once

namespace ostinel::shell {

// For the end-to-end tests, which click the real program on a virtual display: with
// OSTINEL_WIDGET_PROBE set, every time widgets appear, move or change size the program
// prints, a moment later, one line per visible button and named widget on standard error:
//   "widget-probe: <x> <y> <scope>/<name>"
// with the centre in screen pixels, the name being the accessible name, text or tooltip
// ("#" + the object name for a text field), and the scope the dialog or window it is in. Without the variable
// it does nothing.
void installWidgetProbe();

}  // namespace ostinel::shell

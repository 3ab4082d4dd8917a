#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ostinel::console {

// Prints one line on standard output. The audio processing and the controller report their
// progress this way ("Mixer: ...", "Analyzer: ..."), and every log record ends up here too.
// Safe to call from any thread; lines never interleave.
void printLine(std::string_view line);

// Redirects every printed line to `sink` (tests read the console through this); an empty
// function restores standard output.
using Sink = std::function<void(std::string_view line)>;
void setSink(Sink sink);

}  // namespace ostinel::console

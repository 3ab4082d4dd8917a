#pragma once

#include <string_view>

namespace ostinel::shell {

// Appends one record to the crash log on the user's desktop: an empty line, a line
// "--- CRASH AT <local ISO time> ---", the error's text, the stack trace's text. The log is
// "Ostinel_Crash.log" in USERPROFILE's "Desktop" folder where that variable is set, else in
// the desktop folder of the user's session (the home folder when it has none). Never fails
// towards the caller.
void logCrashToDesktop(std::string_view error, std::string_view stackTrace);

// Leaves a crash record when the process dies of SIGSEGV, SIGABRT, SIGBUS, SIGFPE or SIGILL,
// written with async-signal-safe calls only, then lets the signal end the process.
void installFatalSignalHandlers();

}  // namespace ostinel::shell

#pragma once

#include <string>

namespace ostinel::audio {

// Gives the calling thread a real-time priority (SCHED_FIFO), so that compilers, browsers
// and video calls on the same cores cannot keep it from the sound card. Where the process may
// not do so itself (no CAP_SYS_NICE, RLIMIT_RTPRIO 0) it asks RealtimeKit. Answers an empty
// text on success, else why it stays a normal thread; the caller says so once.
std::string makeThisThreadRealtime(int priority);

// The priority the audio threads ask for: below the sound server's own, above anything else.
inline constexpr int kAudioPriority = 70;

}  // namespace ostinel::audio

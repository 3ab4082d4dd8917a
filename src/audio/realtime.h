#pragma once

#include <string>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace ostinel::audio {

// Gives the calling thread a real-time priority (SCHED_FIFO), so that compilers, browsers
// and video calls on the same cores cannot keep it from the sound card. Where the process may
// not do so itself (no CAP_SYS_NICE, RLIMIT_RTPRIO 0) it asks RealtimeKit. Answers an empty
// text on success, else why it stays a normal thread; the caller says so once.
std::string makeThisThreadRealtime(int priority);

// The priority the audio threads ask for: below the sound server's own, above anything else.
inline constexpr int kAudioPriority = 70;

// Flushes denormal numbers to zero on the calling thread: a decaying tail of tiny values
// would otherwise cost a hundred times the work per sample. One register write, no system call.
inline void flushDenormals() {
#if defined(__SSE__)
  _mm_setcsr(_mm_getcsr() | 0x8040);  // flush to zero, denormals are zero
#endif
}

}  // namespace ostinel::audio

#!/usr/bin/env bash
# Every test of the address-checked build (build/asan), then the tests of the audio threads
# again under the race checker (build/tsan), on the servers with-test-audio.sh started.
set -uo pipefail
status=0
ctest --test-dir build/asan --output-on-failure -j2 || status=1
echo "== the audio threads under ThreadSanitizer"
# addr2line names the functions, so that the suppressions (races the checker cannot see
# ordered inside uninstrumented libraries) can match them.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 external_symbolizer_path=$(command -v addr2line) suppressions=$PWD/tests/tsan.supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
for tests in audio_tests audio_jack_tests; do
  build/tsan/tests/$tests --gtest_brief=1 || { echo "ThreadSanitizer: $tests failed" >&2; status=1; }
done
exit "$status"

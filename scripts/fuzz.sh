#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on a copy of its
# seed corpus (so the committed seeds stay as they are). With 0 seconds each target only
# runs its seeds once: a check that the targets build and work, not a search, so it builds
# unoptimised (a third of the compile time) in a folder of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
if [ "$seconds" -eq 0 ]; then
  dir=build/fuzz-check type=
else
  dir=build/fuzz type=RelWithDebInfo
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE="$type" \
  -DOSTINEL_FUZZ=ON -DOSTINEL_BUILD_TESTS=OFF -DOSTINEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target all_fuzzers
for target in "$dir"/fuzz/fuzz_*; do
  name="$(basename "$target")"; name="${name#fuzz_}"
  work="$dir/corpus/$name"
  mkdir -p "$work"
  [ -d "fuzz/corpus/$name" ] && cp -n fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  if [ "$seconds" -eq 0 ]; then
    echo "== $name over its seeds"
    "$target" -runs=0 "$work"
  else
    echo "== fuzzing $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$work"
  fi
done

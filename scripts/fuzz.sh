#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on a copy of its
# seed corpus (so the committed seeds stay as they are).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTINEL_FUZZ=ON -DOSTINEL_BUILD_TESTS=OFF -DOSTINEL_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz
for target in build/fuzz/fuzz/fuzz_*; do
  name="$(basename "$target")"; name="${name#fuzz_}"
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  [ -d "fuzz/corpus/$name" ] && cp -n fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  echo "== fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$work"
done

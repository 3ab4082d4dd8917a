#!/usr/bin/env bash
# Runs every benchmark executable under the given folder, one after the other.
set -uo pipefail
status=0
while IFS= read -r bench; do
  echo "== $(basename "$bench")"
  "$bench" </dev/null || status=1  # a reference tool (ffmpeg) would read the list
done < <(find "$1" -type f -name "bench_*" -perm -u+x | sort)
exit "$status"

#!/usr/bin/env bash
# Runs a command with the private test audio server up, and takes the server down after.
set -uo pipefail
. "$(dirname "$0")/test-audio-server.sh"
if start_test_audio; then
  trap stop_test_audio EXIT
else
  echo "warning: no private audio server; tests that need one will skip" >&2
fi
"$@"

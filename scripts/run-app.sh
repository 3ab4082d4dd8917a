#!/usr/bin/env bash
# Starts the program; without a display it runs under a virtual one, and without an audio
# server it brings up the private one, so the program always has a window and a device.
set -uo pipefail
app="$1"
shift  # the rest is for the program
. "$(dirname "$0")/test-audio-server.sh"
if ! pactl info >/dev/null 2>&1; then
  echo "No audio server is running: starting a private headless one (null output)."
  start_test_audio && trap stop_test_audio EXIT
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Ostinel under a virtual display (xvfb-run)."
  xvfb-run -a -s "-screen 0 1920x1080x24" "$app" "$@"
else
  "$app" "$@"
fi

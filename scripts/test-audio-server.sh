#!/usr/bin/env bash
# A private, headless PulseAudio server with a null sink whose monitor is remapped into a
# capturable source, so that playback can be recorded back (loopback) without hardware, and a
# second null sink ("Second Output") to switch playback to and to unplug.
# Source this file, then call start_test_audio / stop_test_audio.
# Qt hides monitor sources, hence the remap; the silent keep-alive stream keeps the null
# sink at low latency (idle, it drifts to about 2 s and captures arrive late). It must ask
# for a low latency itself: with pacat's default of 2 s the remapped source stays starved.

OSTINEL_SINK=ostinel_null
OSTINEL_SOURCE=ostinel_loopback
OSTINEL_SECOND_SINK=ostinel_second
# Also how a test plugs the second sink back in after unloading it.
OSTINEL_SECOND_SINK_ARGS="sink_name=$OSTINEL_SECOND_SINK format=s16le rate=44100 channels=2 sink_properties=device.description=Second_Output"

start_test_audio() {
  command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed" >&2; return 1; }
  export XDG_RUNTIME_DIR
  XDG_RUNTIME_DIR="$(mktemp -d /tmp/ostinel-audio.XXXXXX)"
  chmod 700 "$XDG_RUNTIME_DIR"
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  unset PULSE_SERVER
  launch_test_audio || return 1
  start_test_jack
  export OSTINEL_TEST_AUDIO=1 OSTINEL_SINK OSTINEL_SECOND_SINK OSTINEL_SECOND_SINK_ARGS
}

# The server itself, in the runtime folder already set up: also how a test restarts it (after
# stop_test_audio_server), on the same socket, with the same sinks and sources.
launch_test_audio() {
  pulseaudio --daemonize=yes --exit-idle-time=-1 -n --disallow-exit --use-pid-file=yes \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=$OSTINEL_SINK format=s16le rate=44100 channels=2" \
    --load="module-remap-source master=$OSTINEL_SINK.monitor source_name=$OSTINEL_SOURCE" \
    2>"$XDG_RUNTIME_DIR/pulseaudio.log" || { cat "$XDG_RUNTIME_DIR/pulseaudio.log" >&2; return 1; }
  local i
  for i in $(seq 1 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl load-module module-null-sink $OSTINEL_SECOND_SINK_ARGS >/dev/null
  pactl set-default-sink "$OSTINEL_SINK"
  pactl set-default-source "$OSTINEL_SOURCE"
  pacat --playback --latency-msec=20 --device="$OSTINEL_SINK" --format=s16le --rate=44100 --channels=2 </dev/zero &
  OSTINEL_KEEPALIVE_PID=$!
  # The loopback only carries sound once the sink has settled on the low latency (about 2 s
  # after start); until then a capture gets nothing. Wait for the first 50 ms of it.
  timeout 10 parec --device="$OSTINEL_SOURCE" --latency-msec=20 --format=s16le --rate=44100 --channels=2 2>/dev/null |
    head -c 8820 >/dev/null
  return 0  # parec ends on a broken pipe once head has its bytes: that is no failure
}

# Ends the server of this runtime folder (only this one: others run in folders of their own)
# and waits until it is gone; its clients lose their connection as in a crash of the server.
stop_test_audio_server() {
  local pid
  pid="$(cat "$PULSE_RUNTIME_PATH/pid" 2>/dev/null)"
  pulseaudio --kill 2>/dev/null || true
  local i
  for i in $(seq 1 50); do [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
}

# A headless JACK server beside it (the dummy driver), for the JACK back end's tests; the
# program itself never sees it, as it is not the default server. Its name is the same in
# every run: JACK frees a stale entry of its table of servers only for the same name.
OSTINEL_TEST_JACK=ostinel-test
start_test_jack() {
  command -v jackd >/dev/null || { echo "jackd is not installed: the JACK tests will skip" >&2; return 0; }
  jackd -n "$OSTINEL_TEST_JACK" -d dummy -r 44100 -p 256 >"$XDG_RUNTIME_DIR/jackd.log" 2>&1 &
  OSTINEL_JACK_PID=$!
  local i
  for i in $(seq 1 50); do JACK_DEFAULT_SERVER="$OSTINEL_TEST_JACK" jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  export OSTINEL_TEST_JACK
}

stop_test_audio() {
  # SIGTERM, so that the server leaves JACK's table of servers.
  [ -n "${OSTINEL_JACK_PID:-}" ] && kill "$OSTINEL_JACK_PID" 2>/dev/null && wait "$OSTINEL_JACK_PID" 2>/dev/null || true
  [ -n "${OSTINEL_KEEPALIVE_PID:-}" ] && kill "$OSTINEL_KEEPALIVE_PID" 2>/dev/null || true
  pulseaudio --kill 2>/dev/null || true
  [ -n "${XDG_RUNTIME_DIR:-}" ] && case "$XDG_RUNTIME_DIR" in /tmp/ostinel-audio.*) rm -rf "$XDG_RUNTIME_DIR" ;; esac
}

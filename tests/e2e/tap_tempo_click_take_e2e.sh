#!/usr/bin/env bash
# Recording against a click, end to end: the real program under a virtual display with the
# private audio server. Tap 97 BPM into the tap-tempo dialog with real Space presses, set
# it, switch the metronome to AUDIO and the count-in to 2 with the mouse, record a take on
# track 1, and check that the take holds the metronome's clicks 60000 / 97 ms apart.
# Usage: tap_tempo_click_take_e2e.sh <ostinel binary> <artifact folder>
set -uo pipefail
app="$1"
artifacts="$2"
[ -n "${OSTINEL_TEST_AUDIO:-}" ] || { echo "SKIP: needs the private audio server"; exit 77; }
for tool in xvfb-run xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
mkdir -p "$artifacts"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

# Space presses on an absolute schedule through XTest: one process for the whole series,
# so the intervals are not stretched by starting a program for every press.
cat >"$home/taps.py" <<'PY'
import ctypes, sys, time
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
space = x11.XKeysymToKeycode(display, 0x20)
interval, count = float(sys.argv[1]) / 1000.0, int(sys.argv[2])
start = time.monotonic() + 0.2
for k in range(count):
    while time.monotonic() < start + k * interval:
        time.sleep(0.0005)
    xtst.XTestFakeKeyEvent(display, space, 1, 0)
    x11.XFlush(display)
    time.sleep(0.04)
    xtst.XTestFakeKeyEvent(display, space, 0, 0)
    x11.XFlush(display)
x11.XCloseDisplay(display)
PY

cat >"$home/session.sh" <<'SESSION'
set -uo pipefail
app="$1"; artifacts="$2"; log="$3"; taps="$4"
fail() { echo "FAIL: $*"; import -window root "$artifacts/e2e-click-failure.png" 2>/dev/null; kill "$pid" 2>/dev/null; exit 1; }
wait_for() {  # a console line, for up to $2 seconds
  for _ in $(seq 1 $(( $2 * 10 ))); do grep -q -- "$1" "$log" && return 0; sleep 0.1; done
  fail "no '$1' within $2 s"
}
last_bpm() { sed -n 's/.*BPM changed to \([0-9]*\).*/\1/p' "$log" | tail -1; }
"$app" >"$log" 2>&1 &
pid=$!
wait_for "Metronome banks generated successfully" 60
sleep 1
xdotool mousemove 300 1040 click 1   # an empty spot of the transport bar: the window takes the keyboard
sleep 0.3
# The tempo comes from the timing of the presses; a machine too busy to take a press on time
# gets another series.
for attempt in 1 2 3; do
  xdotool key Tab                    # the tap-tempo dialog
  sleep 0.5
  python3 "$taps" 618.557 5          # five presses at 97 BPM
  sleep 0.3
  xdotool mousemove 1085 644 click 1 # "Set"
  sleep 0.5
  [ "$(last_bpm)" = 97 ] && break
  echo "attempt $attempt set $(last_bpm) BPM"
done
[ "$(last_bpm)" = 97 ] || fail "the dialog set $(last_bpm) BPM, not 97"
xdotool mousemove 1733 239 click 1   # the metronome panel's AUDIO
xdotool mousemove 1708 120 click 1   # COUNT IN 2
sleep 0.3
xdotool key 1                        # arm track 1
xdotool key ctrl+space               # record: two beats of count-in first
wait_for "Count-In: Waiting 1238 ms (2 beats at 97 BPM)" 10
wait_for "Recording started to: " 20
take="$(sed -n 's/^Starting recording to: //p' "$log" | head -1)"
sleep 4
import -window root "$artifacts/e2e-click-take.png"
xdotool key ctrl+space               # stop the take
wait_for "Source loaded successfully set into track." 20
[ -f "$take" ] || fail "the take $take is missing"
python3 - "$take" <<'PY' || fail "the take does not hold clicks at 97 BPM"
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'RIFF' and data[36:40] == b'data'
channels, rate = struct.unpack('<HI', data[22:28])
frames = (len(data) - 44) // (2 * channels)
samples = struct.unpack('<%dh' % (frames * channels), data[44:44 + frames * channels * 2])
onsets, last = [], None
for f in range(frames):
    if max(abs(samples[f * channels + c]) for c in range(channels)) > 3000:
        if last is None or f - last > rate * 0.3:
            onsets.append(f * 1000.0 / rate)
        last = f
gaps = sorted(b - a for a, b in zip(onsets, onsets[1:]))
print("click onsets (ms):", ", ".join(f"{o:.1f}" for o in onsets))
assert len(gaps) >= 4, gaps
median = gaps[len(gaps) // 2]
print(f"median gap {median:.2f} ms, 60000 / 97 = {60000 / 97:.2f} ms")
assert abs(median - 60000 / 97) < 3.0, median
assert all(abs(g - 60000 / 97) < 15.0 for g in gaps), gaps
PY
xdotool mousemove 1888 29 click 1    # the quit button of the top bar
sleep 1
xdotool mousemove 1091 585 click 1   # "Quit" in the confirmation
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not quit"
wait "$pid"; code=$?
[ "$code" -eq 0 ] || fail "exit code $code"
echo "PASS: tapped 97 BPM, recorded the clicks at that tempo and quit cleanly"
SESSION

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
unset USERPROFILE
mkdir -p "$XDG_CONFIG_HOME/Ostinel"
printf '[General]\nhasSeenWelcome_v2=true\n' >"$XDG_CONFIG_HOME/Ostinel/Ostinel.conf"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1920x1080x24" bash "$home/session.sh" "$app" "$artifacts" "$home/app.log" "$home/taps.py"
code=$?
[ "$code" -eq 0 ] || { echo "---- program log"; grep -v '^FINE' "$home/app.log" | tail -40; }
exit "$code"

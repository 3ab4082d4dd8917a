#!/usr/bin/env bash
# The tempo of an idea, end to end: the real program under a virtual display with the private
# audio server, driven by real clicks and key presses. A 97 BPM click file (made here) is
# loaded on track 1 through its file dialog, A opens the tempo detection, Set applies what it
# found, and the metronome must then run at 97 BPM.
# Usage: auto_bpm_e2e.sh <ostinel binary> <artifact folder>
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

# Twelve seconds of short 1 kHz clicks at 97 BPM, mono 16-bit 44100 Hz.
python3 - "$home/clicks_97.wav" <<'PY'
import math, struct, sys
rate, seconds, bpm = 44100, 12, 97.0
samples = [0.0] * (rate * seconds)
beat = 60.0 / bpm * rate
k = 0
while k * beat < len(samples):
    at = int(k * beat)
    for i in range(int(0.02 * rate)):
        if at + i < len(samples):
            t = i / rate
            samples[at + i] += 0.8 * math.exp(-t * 250.0) * math.sin(2 * math.pi * 1000.0 * t)
    k += 1
data = b''.join(struct.pack('<h', int(max(-1.0, min(1.0, v)) * 32767)) for v in samples)
header = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + \
    struct.pack('<IHHIIHH', 16, 1, 1, rate, rate * 2, 2, 16) + b'data' + struct.pack('<I', len(data))
open(sys.argv[1], 'wb').write(header + data)
PY

cat >"$home/session.sh" <<'SESSION'
set -uo pipefail
app="$1"; artifacts="$2"; log="$3"; clicks="$4"
fail() { echo "FAIL: $*"; import -window root "$artifacts/e2e-auto-bpm-failure.png" 2>/dev/null; kill "$pid" 2>/dev/null; exit 1; }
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
xdotool mousemove 70 98 click 1      # track 1's name: its file dialog
sleep 1.5
xdotool type --delay 15 "$clicks"
xdotool key Return
sleep 2
xdotool mousemove 300 1040 click 1   # the keyboard back on the screen
sleep 0.3
xdotool key a                        # the tempo detection on track 1
wait_for "BPM Analysis: FINAL Lag" 30
sleep 0.5
import -window root "$artifacts/e2e-auto-bpm.png"
xdotool mousemove 1128 677 click 1   # "Set" at the dialog's lower right
wait_for "BPM changed to " 10
[ "$(last_bpm)" = 97 ] || fail "the dialog set $(last_bpm) BPM, not 97"
xdotool mousemove 1888 29 click 1    # the quit button of the top bar
sleep 1
xdotool mousemove 1091 585 click 1   # "Quit" in the confirmation
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not quit"
wait "$pid"; code=$?
[ "$code" -eq 0 ] || fail "exit code $code"
[ -f "$clicks" ] || fail "the program removed the user's file $clicks"
echo "PASS: 97 BPM found on track 1 and set"
SESSION

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
unset USERPROFILE
mkdir -p "$XDG_CONFIG_HOME/Ostinel"
printf '[General]\nhasSeenWelcome_v2=true\n' >"$XDG_CONFIG_HOME/Ostinel/Ostinel.conf"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1920x1080x24" bash "$home/session.sh" "$app" "$artifacts" "$home/app.log" "$home/clicks_97.wav"
code=$?
[ "$code" -eq 0 ] || { echo "---- program log"; grep -v '^FINE' "$home/app.log" | tail -40; }
exit "$code"

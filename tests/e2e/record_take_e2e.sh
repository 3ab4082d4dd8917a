#!/usr/bin/env bash
# A musician's first session, end to end: the real program under a virtual display with the
# private audio server, driven by real key presses and clicks. Arm track 1, record about two
# seconds, stop, play, quit through the confirmation. The take must be a valid WAV while the
# program runs, gone after it quits, and the program must end with code 0.
# Usage: record_take_e2e.sh <ostinel binary> <artifact folder>
set -uo pipefail
app="$1"
artifacts="$2"
[ -n "${OSTINEL_TEST_AUDIO:-}" ] || { echo "SKIP: needs the private audio server"; exit 77; }
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
mkdir -p "$artifacts"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

cat >"$home/session.sh" <<'SESSION'
set -uo pipefail
app="$1"; artifacts="$2"; log="$3"
fail() { echo "FAIL: $*"; import -window root "$artifacts/e2e-failure.png" 2>/dev/null; kill "$pid" 2>/dev/null; exit 1; }
wait_for() {  # a console line, for up to $2 seconds
  for _ in $(seq 1 $(( $2 * 10 ))); do grep -q -- "$1" "$log" && return 0; sleep 0.1; done
  fail "no '$1' within $2 s"
}
"$app" >"$log" 2>&1 &
pid=$!
wait_for "Metronome banks generated successfully" 60
sleep 1
xdotool mousemove 300 1040 click 1   # an empty spot of the transport bar: the window takes the keyboard
sleep 0.3
xdotool key 1                        # arm track 1
xdotool key ctrl+space               # record
wait_for "Recording started to: " 20
take="$(sed -n 's/^Starting recording to: //p' "$log" | head -1)"
sleep 2
xdotool key ctrl+space               # stop the take
wait_for "Source loaded successfully set into track." 20
[ -f "$take" ] || fail "the take $take is missing"
python3 - "$take" <<'PY' || fail "the take is not a valid stereo 16-bit WAV of about two seconds"
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'RIFF' and data[8:16] == b'WAVEfmt '
fmt, channels, rate = struct.unpack('<HHI', data[20:28])
bits = struct.unpack('<H', data[34:36])[0]
size = struct.unpack('<I', data[40:44])[0]
assert (fmt, channels, rate, bits) == (1, 2, 44100, 16), (fmt, channels, rate, bits)
assert data[36:40] == b'data' and size == len(data) - 44, (size, len(data))
seconds = size / 176400
assert 1.5 < seconds < 4.0, seconds
print(f"take: {seconds:.2f} s")
PY
xdotool key space                    # play it back
sleep 1
import -window root "$artifacts/e2e-session.png"
xdotool mousemove 1888 29 click 1    # the quit button of the top bar
sleep 1
xdotool mousemove 1091 585 click 1   # "Quit" in the confirmation
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not quit"
wait "$pid"; code=$?
[ "$code" -eq 0 ] || fail "exit code $code"
[ ! -e "$take" ] || fail "the program left its take behind"
grep -q "Deleted file: $take" "$log" || fail "no 'Deleted file' line"
echo "PASS: recorded, played and quit cleanly"
SESSION

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
unset USERPROFILE
mkdir -p "$XDG_CONFIG_HOME/Ostinel"
printf '[General]\nhasSeenWelcome_v2=true\n' >"$XDG_CONFIG_HOME/Ostinel/Ostinel.conf"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1920x1080x24" bash "$home/session.sh" "$app" "$artifacts" "$home/app.log"
code=$?
[ "$code" -eq 0 ] || { echo "---- program log"; grep -v '^FINE' "$home/app.log" | tail -40; }
exit "$code"

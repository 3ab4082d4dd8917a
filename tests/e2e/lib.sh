# Shared steps of the end-to-end flows: the real program (the AddressSanitizer build) under a
# virtual display with the private audio server, started from an empty home folder and
# driven as a user drives it, by keys and clicks. A flow is a script in flows/ that sources
# nothing itself: run_flow.sh sources this file, then the flow, inside the virtual display.
#
# The program is started with OSTINEL_WIDGET_PROBE=1, so it prints where its buttons are
# ("widget-probe: <x> <y> <dialog or window>/<name>"), and `click` finds them by name.
#
# What a flow may use:
#   start_app [ARGS...]        start the program (again) in this flow's home, with ARGS on its
#                              command line; sets $pid
#   wait_line TEXT [SECONDS]   wait for a console line containing TEXT (printed after the last mark)
#   mark                       later waits and clicks only see what is printed from now on
#   click NAME [SECONDS]       click the widget NAME ("Quit Ostinel?/Quit", "Ostinel/Track 1 name")
#                              where it was last seen
#   click_new NAME [SECONDS]   the same, once NAME is seen after the last mark (a dialog that
#                              opened anew, maybe elsewhere)
#   press KEYS...              key presses (xdotool names: ctrl+space, Escape, s)
#   choose_file PATH           answer the file dialog that is opening: type PATH, press Return
#   stays_alive SECONDS        fail if the program dies within SECONDS
#   quit_app                   Quit and its confirmation (or "Don't Save" when it asks to save
#                              changes); the program must end with code 0
#   kill_app                   end it at once (SIGKILL), as a crash would
#   make_wav PATH SECONDS [HZ] write a stereo 16-bit 44100 Hz WAV of a sine tone
#   check_wav PATH, check_mp3 PATH, check_project PATH
#   fail MESSAGE               screenshot, the end of the program's log, and exit 1
# Variables: $HOME (the flow's fresh home), $artifacts, $flow (the flow's name), $log.

set -uo pipefail

log="$HOME/app.log"
pid=""
mark_line=0

fail() {
  echo "FAIL [$flow]: $*"
  import -window root "$artifacts/$flow-failure.png" 2>/dev/null
  echo "---- program log (without FINE lines and widget positions)"
  grep -v -e '^FINE' -e '^widget-probe:' "$log" 2>/dev/null | tail -40
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  exit 1
}

mark() { mark_line=$(wc -l <"$log" 2>/dev/null || echo 0); }

since_mark() { tail -n +"$((mark_line + 1))" "$log" 2>/dev/null; }

wait_line() {
  local text="$1" seconds="${2:-20}"
  for _ in $(seq 1 $((seconds * 10))); do
    since_mark | grep -qF -- "$text" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for '$text'"
    sleep 0.1
  done
  fail "no '$text' within $seconds s"
}

start_app() {
  : >"$log"
  mark_line=0
  OSTINEL_WIDGET_PROBE=1 "$app" "$@" >>"$log" 2>&1 &
  pid=$!
  wait_line "Metronome banks generated successfully" 90
  wait_line "widget-probe: " 20
  sleep 0.5
}

# The newest position printed for NAME (a sed pattern): in the whole log, or with "new"
# only since the last mark.
position_of() {
  local lines=("cat" "$log")
  [ "${2:-}" = new ] && lines=(since_mark)
  "${lines[@]}" 2>/dev/null | sed -n "s|^widget-probe: \(-\?[0-9]*\) \(-\?[0-9]*\) $1\$|\1 \2|p" | tail -1
}

click_new() { click "$1" "${2:-20}" new; }

click() {
  local name="$1" seconds="${2:-20}" at=""
  for _ in $(seq 1 $((seconds * 10))); do
    at="$(position_of "$name" "${3:-}")"
    [ -n "$at" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for '$name'"
    sleep 0.1
  done
  [ -n "$at" ] || fail "no widget '$name' within $seconds s"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
  sleep 0.3
}

press() {
  for keys in "$@"; do xdotool key "$keys"; sleep 0.2; done
}

choose_file() {
  click_new "[^/]*/#fileNameEdit"
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  sleep 0.2
  xdotool key Return
  sleep 0.5
}

stays_alive() {
  for _ in $(seq 1 $(($1 * 10))); do
    kill -0 "$pid" 2>/dev/null || fail "the program died within $1 s"
    sleep 0.1
  done
}

quit_app() {
  mark
  click "Ostinel/Quit"
  # With unsaved changes Quit asks to save them instead; the flows give them up.
  local asked=""
  for _ in $(seq 1 200); do
    [ -n "$(position_of "Quit Ostinel?/Quit" new)" ] && asked="Quit Ostinel?/Quit" && break
    [ -n "$(position_of "Save changes to [^/]*/Don't Save" new)" ] && asked="Save changes to [^/]*/Don't Save" && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before Quit asked"
    sleep 0.1
  done
  [ -n "$asked" ] || fail "Quit asked nothing"
  click_new "$asked"
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not quit"
  wait "$pid"
  local code=$?
  [ "$code" -eq 0 ] || fail "exit code $code"
  pid=""
}

# Arms track N and records until "Recording started to: "; $take is the take's path.
start_take() {
  mark
  press "$1" ctrl+space
  wait_line "Recording started to: " 20
  take="$(since_mark | sed -n 's/^Starting recording to: //p' | head -1)"
}

kill_app() {
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  pid=""
}

make_wav() {
  mkdir -p "$(dirname "$1")"
  python3 - "$1" "$2" "${3:-440}" <<'PY'
import math, struct, sys
path, seconds, hz = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
frames = int(44100 * seconds)
data = b''.join(struct.pack('<hh', int(8000 * math.sin(2 * math.pi * hz * i / 44100)),
                            int(8000 * math.sin(2 * math.pi * hz * i / 44100))) for i in range(frames))
header = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 2, 44100, 176400, 4, 16)
open(path, 'wb').write(header + b'data' + struct.pack('<I', len(data)) + data)
PY
}

check_wav() {
  python3 - "$1" <<'PY' || fail "$1 is not a valid stereo 16-bit WAV with sound"
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'RIFF' and data[8:16] == b'WAVEfmt ', 'not RIFF/WAVE'
fmt, channels, rate = struct.unpack('<HHI', data[20:28])
bits = struct.unpack('<H', data[34:36])[0]
size = struct.unpack('<I', data[40:44])[0]
assert (fmt, channels, rate, bits) == (1, 2, 44100, 16), (fmt, channels, rate, bits)
assert data[36:40] == b'data' and size == len(data) - 44 and size > 0, (size, len(data))
PY
}

check_mp3() {
  local codec
  codec="$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$1" 2>/dev/null)"
  [ "$codec" = "mp3" ] || fail "$1 is not an MP3 file (ffprobe says '$codec')"
}

# A ZIP archive with "project.json" first and the given WAV entries after it.
check_project() {
  local path="$1"; shift
  python3 - "$path" "$@" <<'PY' || fail "$path is not the expected project archive"
import json, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = archive.namelist()
assert names[0] == 'project.json', names
assert sorted(names[1:]) == sorted(sys.argv[2:]), names
document = json.loads(archive.read('project.json'))
assert len(document['tracks']) == 8, document
assert archive.testzip() is None
PY
}

#!/usr/bin/env bash
# A project opened from the command line, as a file manager opens it: the installed program
# (from a folder that holds no assets) starts with a project path under a virtual display,
# with the private audio server. The project's tracks must play to the longest one's end;
# then a take runs when SIGTERM arrives (as at logout), and the program must end it and quit
# without asking: code 0, nothing deleted (the take and the unpacked files are the session the
# next start offers back), the user's project untouched.
# Usage: open_project_e2e.sh <build folder> <artifact folder>
set -uo pipefail
build="$1"
artifacts="$2"
[ -n "${OSTINEL_TEST_AUDIO:-}" ] || { echo "SKIP: needs the private audio server"; exit 77; }
for tool in xvfb-run xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
mkdir -p "$artifacts"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
cmake --install "$build" --prefix "$home/prefix" >"$home/install.log" 2>&1 || { cat "$home/install.log"; exit 1; }

# A project of eight tracks: a guitar of 1.5 s and a bass of 2.5 s on the first two.
mkdir -p "$home/Music"
python3 - "$home/Music/song.otx" <<'PY'
import io, json, math, struct, sys, zipfile
def wav(seconds, hz):
    frames = int(44100 * seconds)
    data = b"".join(struct.pack("<hh", v, v) for v in
                    (int(8000 * math.sin(2 * math.pi * hz * i / 44100)) for i in range(frames)))
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16) + b"data" + struct.pack("<I", len(data)) + data)
tracks = [{"id": i, "name": f"Track {i + 1}", "volume": 1.0, "pan": 0.0, "isMuted": False, "isSoloed": False,
           "latencyCorrection": 0, "audioFilePath": None} for i in range(8)]
tracks[0].update(name="Guitar", audioFilePath="guitar.wav")
tracks[1].update(name="Bass", audioFilePath="bass.wav")
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("project.json", json.dumps({"bpm": 100, "tracks": tracks}))
    archive.writestr("guitar.wav", wav(1.5, 330))
    archive.writestr("bass.wav", wav(2.5, 110))
PY
original="$(sha256sum "$home/Music/song.otx")"

cat >"$home/session.sh" <<'SESSION'
set -uo pipefail
app="$1"; artifacts="$2"; log="$3"
fail() { echo "FAIL: $*"; import -window root "$artifacts/e2e-open-failure.png" 2>/dev/null; kill -9 "$pid" 2>/dev/null; exit 1; }
wait_for() {  # a console line, for up to $2 seconds
  for _ in $(seq 1 $(( $2 * 10 ))); do grep -q -- "$1" "$log" && return 0; sleep 0.1; done
  fail "no '$1' within $2 s"
}
"$app" song.otx >"$log" 2>&1 &   # relative, from the project's folder, as a terminal user would
pid=$!
wait_for "Metronome banks generated successfully" 60   # the installed copy has its sounds
sleep 2
xdotool mousemove 1400 30 click 1    # an empty spot of the top bar: the window takes the keyboard
sleep 0.3
xdotool key space                    # play the project: it stops by itself after its longest track
wait_for "Auto-stopping playback after 0:00:02.5" 20
import -window root "$artifacts/e2e-open-project.png"
xdotool key 3                        # arm track 3, free in this project
xdotool key ctrl+space               # record
wait_for "Recording started to: " 20
take="$(sed -n 's/^Starting recording to: //p' "$log" | head -1)"
sleep 1
kill -TERM "$pid"                    # the session ends in the middle of the take
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not quit on SIGTERM"
wait "$pid"; code=$?
[ "$code" -eq 0 ] || fail "exit code $code"
grep -q "^Cleaning up and exiting...$" "$log" || fail "SIGTERM did not go through the clean exit"
grep -q "^Recording stopped. Path: $take$" "$log" || fail "the take was not ended"
grep -q "^Cleanup finished. Exiting.$" "$log" || fail "the clean exit did not finish"
grep -q "^Session kept for the next start.$" "$log" || fail "the session was not kept"
grep -q "^Deleted file: " "$log" && fail "SIGTERM deleted a file"
[ -s "$take" ] || fail "the take is gone"
for file in guitar.wav bass.wav; do
  ls "$HOME"/Documents/session_*/"$file" >/dev/null 2>&1 || fail "the unpacked $file is gone"
done
echo "PASS: opened the project, played it and quit cleanly on SIGTERM"
SESSION

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
unset USERPROFILE
mkdir -p "$XDG_CONFIG_HOME/Ostinel"
printf '[General]\nhasSeenWelcome_v2=true\n' >"$XDG_CONFIG_HOME/Ostinel/Ostinel.conf"
unset QT_QPA_PLATFORM
cd "$home/Music"
xvfb-run -a -s "-screen 0 1920x1080x24" bash "$home/session.sh" "$home/prefix/bin/ostinel" "$artifacts" "$home/app.log"
code=$?
[ "$(sha256sum "$home/Music/song.otx")" = "$original" ] || { echo "FAIL: the user's project was changed"; code=1; }
[ "$code" -eq 0 ] || { echo "---- program log"; grep -v '^FINE' "$home/app.log" | tail -40; }
exit "$code"

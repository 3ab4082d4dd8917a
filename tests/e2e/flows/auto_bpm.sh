# The tempo of an idea: a 97 BPM click file (made here) on track 1 through its file dialog,
# A opens the tempo detection, Set applies what it found, and the metronome then runs at
# 97 BPM. The user's file stays where it was.
clicks="$HOME/Music/clicks_97.wav"
mkdir -p "$(dirname "$clicks")"
# Twelve seconds of short 1 kHz clicks at 97 BPM, mono 16-bit 44100 Hz.
python3 - "$clicks" <<'PY'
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
last_bpm() { sed -n 's/.*BPM changed to \([0-9]*\).*/\1/p' "$log" | tail -1; }

start_app
click "Ostinel/Cancel"                 # the welcome dialog of a first start
mark
click "Ostinel/Track 1 name"
choose_file "$clicks"
sleep 1
mark
press a                                # the tempo detection on track 1
wait_line "BPM Analysis: FINAL Lag" 60
sleep 0.5
import -window root "$artifacts/$flow.png"
click_new "Auto-BPM/Set"
wait_line "BPM changed to " 10
[ "$(last_bpm)" = 97 ] || fail "the dialog set $(last_bpm) BPM, not 97"
quit_app
[ -f "$clicks" ] || fail "the program removed the user's file $clicks"

# Recording against a click: tap 97 BPM into the tap-tempo dialog with real Space presses,
# set it, switch the metronome to AUDIO and the count-in to 2, record a take on track 1, and
# check that the take holds the metronome's clicks 60000 / 97 ms apart.

# Space presses on an absolute schedule through XTest: one process for the whole series,
# so the intervals are not stretched by starting a program for every press.
cat >"$HOME/taps.py" <<'PY'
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
last_bpm() { sed -n 's/.*BPM changed to \([0-9]*\).*/\1/p' "$log" | tail -1; }

start_app
click "Ostinel/Cancel"                 # the welcome dialog of a first start
# The tempo comes from the timing of the presses; a machine too busy to take a press on time
# gets another series.
for attempt in 1 2 3; do
  press Tab                            # the tap-tempo dialog
  sleep 0.5
  python3 "$HOME/taps.py" 618.557 5    # five presses at 97 BPM
  sleep 0.3
  click "Set Tempo/Set"
  sleep 0.5
  [ "$(last_bpm)" = 97 ] && break
  echo "attempt $attempt set $(last_bpm) BPM"
done
[ "$(last_bpm)" = 97 ] || fail "the dialog set $(last_bpm) BPM, not 97"
click "Ostinel/AUDIO"                  # the metronome panel
click "Ostinel/2"                      # count-in of two beats
mark
press 1 ctrl+space                     # arm track 1 and record: two beats of count-in first
wait_line "Count-In: Waiting 1238 ms (2 beats at 97 BPM)" 10
wait_line "Recording started to: " 20
take="$(since_mark | sed -n 's/^Starting recording to: //p' | head -1)"
sleep 4
import -window root "$artifacts/$flow-take.png"
press ctrl+space
wait_line "Source loaded successfully set into track." 20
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
quit_app

# Calibration from the welcome dialog of a first start: Calibrate opens the audio settings,
# CALIBRATE asks for the room to be quiet, Start plays a click into the loopback and listens.
# The latency found is stored under "latencyCorrection", and the result dialog draws the
# click's peak as a red line.

# Pixels of the peak's red (antialiased edges included) in the middle of a screenshot, where
# the result dialog opens: the red of the rest of the screen (the record button, a toast)
# comes and goes with the dialogs in front of it and says nothing of the peak line.
red_pixels() {
  convert "$1" -gravity center -crop 40%x40%+0+0 +repage -fuzz 12% -fill white -opaque "#F44336" \
    -fill black +opaque white -format "%[fx:round(mean*w*h)]" info:
}

start_app
click "Ostinel/Calibrate"
click_new "Audio Settings/CALIBRATE"  # the instructions open at once: seen before any mark
mark
click "Calibration/Start"
wait_line "Calibration measured: " 30  # the click's answer; its dialog comes next
measured="$(since_mark | sed -n 's/^Calibration measured: \(-\?[0-9]*\) ms.*/\1/p' | head -1)"
[ -n "$measured" ] && [ "$measured" -ge 0 ] || fail "the calibration heard no click (measured '$measured')"
for _ in $(seq 1 100); do
  [ -n "$(position_of "Calibration Signal Visualization/Close" new)" ] && break
  sleep 0.1
done
import -window root "$artifacts/$flow-result.png"
with_result="$(red_pixels "$artifacts/$flow-result.png")"
click "Calibration Signal Visualization/Close"
sleep 0.5
import -window root "$HOME/closed.png"
without_result="$(red_pixels "$HOME/closed.png")"
[ "$((with_result - without_result))" -ge 100 ] ||
  fail "the result dialog draws no peak line ($with_result red pixels with it, $without_result without)"

stored="$(sed -n 's/^latencyCorrection=//p' "$HOME/.config/Ostinel/Ostinel.conf")"
[ -n "$stored" ] || fail "no latencyCorrection stored"
[ "$stored" -ge 0 ] && [ "$stored" -le "$measured" ] ||
  fail "stored latency $stored ms does not come from the $measured ms measured"
echo "measured $measured ms (with the pre-roll), stored $stored ms; peak drawn in $((with_result - without_result)) red pixels"
click "Audio Settings/Close"
quit_app

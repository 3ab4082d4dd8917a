# Unsaved work is never thrown away without asking: Quit over a change asks to save it and
# Cancel keeps the program running; Ctrl+S asks a new project for its file, then keeps it;
# with everything saved Quit asks only its own confirmation.
start_app
click "Ostinel/Cancel"                 # the welcome dialog of a first start
press c                                # a count-in of 2: a change the project keeps

mark
click "Ostinel/Quit"
click_new "Save changes to Untitled?/Cancel"
stays_alive 3

count_in_saved() {
  python3 - "$HOME/song.otx" <<'PY' 2>/dev/null
import json, sys, zipfile
print(json.loads(zipfile.ZipFile(sys.argv[1]).read('project.json'))['countInBeats'])
PY
}

mark
press ctrl+s                           # a new project: asks where, as Save As
choose_file "$HOME/song"
for _ in $(seq 1 100); do [ "$(count_in_saved)" = 2 ] && break; sleep 0.1; done
[ "$(count_in_saved)" = 2 ] || fail "song.otx does not hold the count-in of 2"

mark
press c                                # 3 beats, saved into song.otx without a dialog
press ctrl+s
for _ in $(seq 1 100); do [ "$(count_in_saved)" = 3 ] && break; sleep 0.1; done
[ "$(count_in_saved)" = 3 ] || fail "Ctrl+S did not save into song.otx"
position_of "[^/]*/#fileNameEdit" new | grep -q . && fail "Ctrl+S asked for a file again"

mark
click "Ostinel/Quit"
click_new "Quit Ostinel?/Quit"         # nothing unsaved: today's confirmation
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not quit"
wait "$pid" || fail "exit code $?"
pid=""

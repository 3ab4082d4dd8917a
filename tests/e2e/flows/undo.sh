# Undo and redo of a take: a file of the user's on track 1, a take recorded over it; Ctrl+Z
# puts the file back and Ctrl+Shift+Z the take, as the project saved after each shows. The
# take stays on disk while undo can bring it back.
music="$HOME/Music"
make_wav "$music/bass.wav" 3 110

start_app
click "Ostinel/Cancel"                 # the welcome dialog of a first start

mark
click "Ostinel/Track 1 name"
choose_file "$music/bass.wav"
sleep 1

mark
press 1 ctrl+space                     # arm track 1 and record over the file
wait_line "Recording started to: " 20
take="$(since_mark | sed -n 's/^Starting recording to: //p' | head -1)"
sleep 2
press ctrl+space
wait_line "Source loaded successfully set into track." 20

# The file on track 1 in the saved project, by its name in the archive.
track1_saved() {
  python3 - "$HOME/song.otx" <<'PY' 2>/dev/null
import json, sys, zipfile
print(json.loads(zipfile.ZipFile(sys.argv[1]).read('project.json'))['tracks'][0]['audioFilePath'])
PY
}
saved_on_track1() {
  for _ in $(seq 1 100); do [ "$(track1_saved)" = "$1" ] && return 0; sleep 0.1; done
  fail "song.otx holds '$(track1_saved)' on track 1, not '$1' ($2)"
}

mark
press ctrl+s                           # a new project: asks where
choose_file "$HOME/song"
saved_on_track1 "$(basename "$take")" "after the take"

mark
press ctrl+z
wait_line "Undo: Record take on Track 1" 10
press ctrl+s
saved_on_track1 bass.wav "after the undo"
[ -f "$take" ] || fail "the take was deleted while redo could bring it back"

mark
press ctrl+shift+z
wait_line "Redo: Record take on Track 1" 10
press ctrl+s
saved_on_track1 "$(basename "$take")" "after the redo"

quit_app
[ -f "$music/bass.wav" ] || fail "Quit deleted the user's file"

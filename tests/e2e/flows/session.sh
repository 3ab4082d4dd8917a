# A musician's whole first session, from an empty home: the welcome dialog, files of their own
# onto tracks, a take, save, reset, load it back, export WAV and MP3, and quit. Quit deletes
# what the program wrote and nothing of the user's.
music="$HOME/Music"
make_wav "$music/bass.wav" 3 110
make_wav "$music/lead.wav" 2 660
[ ! -e "$HOME/Documents" ] || fail "the home is not empty"

start_app
click "Ostinel/Cancel"                 # the welcome dialog of a first start

for track in 1 2; do
  file="$music/bass.wav"; [ "$track" = 2 ] && file="$music/lead.wav"
  mark
  click "Ostinel/Track $track name"
  choose_file "$file"
done
sleep 1

mark
press 3 ctrl+space                     # arm track 3 and record
wait_line "Recording started to: " 20
take="$(since_mark | sed -n 's/^Starting recording to: //p' | head -1)"
sleep 2
press ctrl+space
wait_line "Source loaded successfully set into track." 20
check_wav "$take"

mark
press s
choose_file "$HOME/song"
for _ in $(seq 1 100); do [ -f "$HOME/song.otx" ] && break; sleep 0.1; done
check_project "$HOME/song.otx" bass.wav lead.wav "$(basename "$take")"
ls "$HOME"/song.otx.* 2>/dev/null && fail "the save left a partial file beside the project"

mark
press Escape
click "Reset All Tracks?/RESET ALL"

mark
press l
choose_file "$HOME/song.otx"           # the documents folder does not exist yet: it is made
for _ in $(seq 1 100); do ls -d "$HOME"/Documents/session_* >/dev/null 2>&1 && break; sleep 0.1; done
session="$(ls -d "$HOME"/Documents/session_* 2>/dev/null | head -1)"
[ -n "$session" ] || fail "loading the project made no session folder"
sleep 2
for name in bass.wav lead.wav "$(basename "$take")"; do check_wav "$session/$name"; done

for format in WAV MP3; do
  mark
  press e
  click "Export Format/Export to $format"
  choose_file "$HOME/mix"
  lower="$(echo "$format" | tr 'A-Z' 'a-z')"
  for _ in $(seq 1 300); do [ -f "$HOME/mix.$lower" ] && break; sleep 0.1; done
  [ -f "$HOME/mix.$lower" ] || fail "no mix.$lower"
  stays_alive 5                         # the export once aborted the program 1-5 s later
  "check_$lower" "$HOME/mix.$lower"
done

# A file of the user's inside their own folder named like the program's: it must survive.
mkdir -p "$HOME/Documents/session_gig"
make_wav "$HOME/Documents/session_gig/keys.wav" 1 330
mark
click "Ostinel/Track 4 name"
choose_file "$HOME/Documents/session_gig/keys.wav"
sleep 1

quit_app
grep -q "Deleted file: $session/bass.wav" "$log" || fail "Quit did not delete the unpacked files"
[ ! -e "$session/bass.wav" ] || fail "the unpacked files are still there"
for kept in "$music/bass.wav" "$music/lead.wav" "$HOME/Documents/session_gig/keys.wav" "$HOME/song.otx" \
            "$HOME/mix.wav" "$HOME/mix.mp3"; do
  [ -f "$kept" ] || fail "Quit deleted $kept"
done

# A take survives a crash: the program is killed during a take, and the next start offers the
# take; put on its track it plays like any take, and stays unsaved work like any take: Quit
# keeps it for the next start, which offers it again until it is answered.
start_app
click "Ostinel/Cancel"
mark
press 1 ctrl+space
wait_line "Recording started to: " 20
take="$(since_mark | sed -n 's/^Starting recording to: //p' | head -1)"
sleep 3
kill_app
[ -f "$take" ] || fail "the killed take is gone"

start_app
click "Recovered take/Put it on track 1"
wait_line "Recovered take placed on track 1" 20
check_wav "$take"
click "Ostinel/Cancel"                 # the welcome dialog comes after the offer
mark
press space                            # it plays
sleep 1
press space
quit_app
grep -q "Deleted file: $take" "$log" && fail "Quit deleted an unsaved take"
check_wav "$take"

start_app                              # still unsaved: offered again
click "Recovered take/Delete"
for _ in $(seq 1 50); do [ -f "$take" ] || break; sleep 0.1; done
[ -f "$take" ] && fail "Delete left the take"
click "Ostinel/Cancel"
quit_app

start_app                              # answered: nothing is offered again
click "Ostinel/Cancel"
position_of "Recovered take/Put it on track 1" | grep -q . && fail "the take was offered again"
quit_app

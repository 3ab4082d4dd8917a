# A take survives a crash: the program is killed during a take, and the next start offers the
# take once; put on its track it plays like any take and is unsaved work like any take: Quit
# asks to save it, and "Don't Save" deletes it.
start_app
click "Ostinel/Cancel"
start_take 1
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
quit_app                               # answers "Don't Save"
grep -q "Deleted file: $take" "$log" || fail "Don't Save did not delete the take"

start_app                              # answered: nothing is offered again
click "Ostinel/Cancel"
position_of "Recovered take/Put it on track 1" | grep -q . && fail "the take was offered again"
quit_app

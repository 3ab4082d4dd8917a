# Logging out during a take keeps everything: SIGTERM ends the take and quits without deleting
# it, and the next start offers the whole session back, the take on its track.
start_app
click "Ostinel/Cancel"
start_take 1
sleep 3
kill -TERM "$pid"
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end on SIGTERM"
wait "$pid"
pid=""
grep -q "Deleted file: $take" "$log" && fail "SIGTERM deleted the take"
check_wav "$take"

start_app
click "Restore the session/Restore"
wait_line "Session restored: 1 tracks, 1 takes" 20
position_of "Recovered take/Put it on track 1" | grep -q . && fail "a restored take was offered again"
check_wav "$take"

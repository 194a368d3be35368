#!/bin/sh
# Runs the whole show once on every profile, headless, with every record the show tests read:
# the trace, the frame log, the WAV, standard output and error, and the exit status. CTest runs
# it once as a fixture, so that all the tests that read a whole run share these.
#   run_shows.sh BMDEMO DATA_DIR OUT_DIR
set -u
bmdemo=$1 data=$2 runs=$3
rm -rf "$runs"
mkdir -p "$runs" || exit 1
for profile in 386 486 pentium fast; do
    out=$runs/$profile
    mkdir -p "$out"
    (
        printf 25 | "$bmdemo" --headless --machine "$profile" --data "$data" \
            --trace "$out/trace" --frame-log "$out/frames" --audio "$out/music.wav" \
            >"$out/out.txt" 2>"$out/err.txt"
        echo $? >"$out/status"
    ) &
done
wait
failed=0
for profile in 386 486 pentium fast; do
    status=$(cat "$runs/$profile/status")
    echo "show on $profile: status $status"
    [ "$status" = 0 ] || failed=1
done
exit $failed

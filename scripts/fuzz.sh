#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs each on a seed corpus made from the forged data set.
#   scripts/fuzz.sh short          about 30 s a target, all at once (run by test.sh)
#   scripts/fuzz.sh long [SECONDS] a longer run (default 600 s a target)
# BM_FUZZ_DIR names a build folder already configured with -DBM_BUILD_FUZZ=ON to use instead of
# build-fuzz (test.sh passes its sanitizer build, which holds the targets too).
set -uo pipefail
cd "$(dirname "$0")/.."
mode=${1:-short}
seconds=30
[ "$mode" = long ] && seconds=${2:-600}
dir=${BM_FUZZ_DIR:-$PWD/build-fuzz}
if [ -z "${BM_FUZZ_DIR:-}" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBM_BUILD_FUZZ=ON \
        -DBM_BUILD_TESTS=OFF -DBM_BUILD_BENCH=OFF >/dev/null || exit 1
fi
cmake --build "$dir" -j"$(nproc)" >/dev/null || { cmake --build "$dir" 2>&1 | tail -30; exit 1; }

targets=$(cd "$dir" && ls *_fuzz 2>/dev/null)
[ -n "$targets" ] || { echo "fuzz.sh: no fuzz targets built" >&2; exit 1; }

seed() {  # seed NAME GLOB...: copy matching forged files into the target's corpus
    local name=$1
    shift
    mkdir -p "$dir/corpus/$name"
    local g
    for g in "$@"; do
        cp -f "$dir"/data/$g "$dir/corpus/$name/" 2>/dev/null || true
    done
}
seed pcx_fuzz '*.dat' '*.DAT'
seed palette_fuzz '*.pal'
seed font_fuzz '*.FNT'
seed dmf_fuzz 'BM.DMF'
mkdir -p "$dir/corpus/cli_fuzz"
printf -- '--headless\0--machine\0486\0--frame-log\0f\0' >"$dir/corpus/cli_fuzz/a"
printf -- '--scale\0003\0--fullscreen\0--data\0d\0' >"$dir/corpus/cli_fuzz/b"

mkdir -p "$dir/findings"
status=0
pids=()
for t in $targets; do
    mkdir -p "$dir/corpus/$t"
    (cd "$dir/findings" && "$dir/$t" "$dir/corpus/$t" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 >"$t.log" 2>&1) &
    pids+=("$!:$t")
done
for entry in "${pids[@]}"; do
    pid=${entry%%:*}
    t=${entry#*:}
    if wait "$pid"; then
        execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/findings/$t.log" | grep -o '[0-9]*$')
        cov=$(grep -o 'cov: [0-9]*' "$dir/findings/$t.log" | tail -1)
        echo "fuzz: $t ok (${execs:-?} executions, ${cov:-cov ?})"
    else
        echo "fuzz: $t FOUND A PROBLEM; see $dir/findings/$t.log" >&2
        tail -40 "$dir/findings/$t.log" >&2
        status=1
    fi
done
exit $status

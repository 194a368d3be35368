#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal Release build with g++ (with the browser
# build and its test), and a build with clang, AddressSanitizer and UndefinedBehaviorSanitizer;
# then a short fuzzing run of every loader. Checks the formatting of the sources first. Exits non-zero if any of them fails.
# Each stage prints how long it took.
set -uo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
bm_install_packages $BM_PACKAGES_BUILD $BM_PACKAGES_TEST || exit 1
jobs=$(bm_jobs)

stage_start=0
stage() {  # stage NAME: starts timing a stage
    stage_start=$SECONDS
    echo "== $1 =="
}
stage_end() {  # stage_end NAME STATUS
    echo "== $1: $([ "$2" -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - stage_start)) s =="
}

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null || return 1
    cmake --build "$dir" -j"$jobs" || return 1
    (cd "$dir" && ctest --output-on-failure -j"$jobs")
}

status=0
stage "Formatting (clang-format)"
scripts/check_format.sh
s=$?; stage_end "Formatting" $s; [ $s -eq 0 ] || status=1

# The Release suite includes the browser build and its test (CTest label web).
stage "Release build (g++)"
run_suite build
s=$?; stage_end "Release build (g++)" $s; [ $s -eq 0 ] || status=1

# The sanitizer build also holds the fuzz targets (coverage-instrumented), so that the fuzzing
# below needs no third build.
stage "AddressSanitizer + UndefinedBehaviorSanitizer build (clang)"
CC=clang CXX=clang++ ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite build-sanitize -DBM_SANITIZE=ON -DBM_BUILD_FUZZ=ON -DBM_BUILD_BENCH=OFF
s=$?; stage_end "Sanitizer build (clang)" $s; [ $s -eq 0 ] || status=1

if [ -x scripts/fuzz.sh ]; then
    stage "Fuzzing (short runs)"
    BM_FUZZ_DIR=$PWD/build-sanitize scripts/fuzz.sh short
    s=$?; stage_end "Fuzzing" $s; [ $s -eq 0 ] || status=1
fi
echo "test.sh: $SECONDS s in all"
if [ $status -eq 0 ]; then echo "test.sh: all suites passed"; else echo "test.sh: FAILED"; fi
exit $status

#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal Release build with g++, and a build with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer; then a short fuzzing run of every
# loader. Exits non-zero if any of them fails.
set -uo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
bm_install_packages $BM_PACKAGES_BUILD $BM_PACKAGES_TEST || exit 1
jobs=$(bm_jobs)

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null || return 1
    cmake --build "$dir" -j"$jobs" || return 1
    (cd "$dir" && ctest --output-on-failure -j"$jobs")
}

status=0
echo "== Release build =="
run_suite build || status=1
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (clang) =="
CC=clang CXX=clang++ ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite build-sanitize -DBM_SANITIZE=ON -DBM_BUILD_BENCH=OFF || status=1
if [ -x scripts/fuzz.sh ]; then
    echo "== Fuzzing (short runs) =="
    scripts/fuzz.sh short || status=1
fi
if [ $status -eq 0 ]; then echo "test.sh: all suites passed"; else echo "test.sh: FAILED"; fi
exit $status

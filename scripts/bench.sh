#!/usr/bin/env bash
# Builds and runs the benchmarks against a Google Benchmark built in Release. Debian's
# libbenchmark-dev is built without NDEBUG (its rules give CMake no build type, and bmbench
# warns "Library was built as DEBUG"), so this builds Debian's own source package of it with
# CMAKE_BUILD_TYPE=Release once (kept in build-bench/), then the project's Release build
# against it.
#
#   scripts/bench.sh [BMBENCH ARGUMENTS...]   e.g. scripts/bench.sh --benchmark_filter=Peer
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

BM_BENCH_DIR=${BM_BENCH_DIR:-$PWD/build-bench}

bench_log() { echo "bench: $*" >&2; }

# Debian's source package of Google Benchmark (the version libbenchmark-dev has), fetched with a
# private sources list and state folder so the machine's own apt configuration stays as it is.
fetch_benchmark_source() {
    [ -f "$BM_BENCH_DIR/benchmark-src/.fetched" ] && return 0
    bench_log "fetching Debian's Google Benchmark source package"
    fetch_debian_source benchmark "$BM_BENCH_DIR/benchmark-src"
}

# Google Benchmark in Release, installed into build-bench/benchmark, built once.
build_benchmark() {
    local out=$BM_BENCH_DIR/benchmark
    [ -f "$out/.built" ] && return 0
    fetch_benchmark_source
    bench_log "building Google Benchmark in Release (once per build folder)"
    rm -rf "$BM_BENCH_DIR/benchmark-build" "$out"
    # The version as Debian's rules give it (upstream's CMake reads it from git otherwise).
    local dsc version
    dsc=$(ls "$BM_BENCH_DIR"/benchmark-src/benchmark_*.dsc)
    version=$(sed -n 's/^Version: \([0-9.]*\).*/\1/p' "$dsc")
    cmake -S "$BM_BENCH_DIR/benchmark-src/tree" -B "$BM_BENCH_DIR/benchmark-build" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DGIT_VERSION="$version" \
        -DBENCHMARK_ENABLE_TESTING=OFF \
        -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
        >"$BM_BENCH_DIR/benchmark-configure.log" 2>&1 &&
        cmake --build "$BM_BENCH_DIR/benchmark-build" -j"${BM_JOBS:-8}" \
            >"$BM_BENCH_DIR/benchmark-make.log" 2>&1 &&
        cmake --install "$BM_BENCH_DIR/benchmark-build" >"$BM_BENCH_DIR/benchmark-install.log" 2>&1 || {
        bench_log "Google Benchmark build failed; see $BM_BENCH_DIR/benchmark-*.log"
        return 1
    }
    touch "$out/.built"
}

bm_install_packages $BM_PACKAGES_BUILD cmake dpkg-dev
build_benchmark
bench_log "building bmbench against it"
cmake -S . -B "$BM_BENCH_DIR/cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$BM_BENCH_DIR/benchmark" \
    >"$BM_BENCH_DIR/configure.log" 2>&1 || {
    cat "$BM_BENCH_DIR/configure.log" >&2
    exit 1
}
cmake --build "$BM_BENCH_DIR/cmake" -j"${BM_JOBS:-8}" --target bmbench bmdemo forge_data >/dev/null
cd "$BM_BENCH_DIR/cmake" && exec ./bmbench "$@"

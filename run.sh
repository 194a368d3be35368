#!/usr/bin/env bash
# Builds bmdemo and plays the show: in a window when there is a display, otherwise rendered to
# out/show.mp4 and out/snapshots/.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
bm_install_packages $BM_PACKAGES_BUILD ffmpeg
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBM_BUILD_TESTS=OFF -DBM_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(bm_jobs)"

# The set-up asks for the sound card's port and IRQ; without a terminal, answer 220h and IRQ 5.
keys() {
    if [ -t 0 ]; then cat; else printf '25'; fi
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec ./build/bmdemo --data build/data "$@"
fi
mkdir -p out
echo "No display: rendering the show to out/show.mp4 and out/snapshots/ ..." >&2
status=0
keys | ./build/bmdemo --headless --data build/data --record "$PWD/out/show.mp4" \
    --snapshots "$PWD/out/snapshots" --trace "$PWD/out/show.trace" "$@" || status=$?
echo "The show is in out/show.mp4; snapshots and a contact sheet are in out/snapshots/." >&2
exit $status

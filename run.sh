#!/usr/bin/env bash
# Builds bmdemo and plays the show: in a window when there is a display, otherwise rendered to
# out/show.mp4 and out/snapshots/. Options are passed on to bmdemo (for example --start nPart,
# --machine pentium); the exit status is bmdemo's.
#
# BMDEMO=path/to/bmdemo uses that program as it is, without installing or building anything.
set -uo pipefail
cd "$(dirname "$0")"
# ./run.sh --web [PORT]: builds the browser version into build-web/site/ and serves it on
# 127.0.0.1 (port 8080 unless given). scripts/web.sh checks the port before anything is built.
if [ "${1:-}" = "--web" ]; then exec scripts/web.sh serve "${@:2}"; fi
if [ -z "${BMDEMO:-}" ]; then
    source scripts/deps.sh
    bm_install_packages $BM_PACKAGES_BUILD ffmpeg || exit 1
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBM_BUILD_TESTS=OFF -DBM_BUILD_BENCH=OFF \
        >/dev/null || exit 1
    # The build's progress goes to standard error: standard output is the program's own.
    cmake --build build -j"$(bm_jobs)" >&2 || exit 1
    BMDEMO=./build/bmdemo
fi

# Options that play nothing (the data set's check, the help, the version, the list of parts)
# go to bmdemo exactly as given: no set-up answered, no headless render around them.
for arg in "$@"; do
    case $arg in --check | --help | -h | --version | -V | --list-parts) exec "$BMDEMO" "$@" ;; esac
done

# bmdemo reads the set-up's two keys from the terminal itself. Without a terminal (a desktop
# launcher, a pipe) they are answered here: port 220h and IRQ 5, unless the caller answered.
setup=()
if [ ! -t 0 ]; then
    setup=(--setup 25)
    for arg in "$@"; do
        case $arg in --setup | --setup=*) setup=() ;; esac
    done
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$BMDEMO" "${setup[@]}" "$@"
fi
# The video is rendered under a name of its own and takes the place of out/show.mp4 only once
# something was written: a run that fails before the show starts leaves the last video alone.
mkdir -p out || exit 1
partial=out/.show-$$.mp4
trap 'rm -f "$partial"' EXIT
# bmdemo replaces only the snapshots it listed in the folder itself. A folder from a version that
# kept no list is moved aside whole (nothing deleted), so that the render can go on.
if [ -d out/snapshots ] && [ ! -e out/snapshots/.bmdemo-snapshots ] &&
    [ -n "$(ls -A out/snapshots 2>/dev/null)" ]; then
    aside=out/snapshots.$(date +%Y%m%d-%H%M%S)
    mv out/snapshots "$aside" && echo "The earlier snapshots are now in $aside/." >&2
fi
echo "No display: rendering the show to out/show.mp4 and out/snapshots/ ..." >&2
status=0
"$BMDEMO" --headless --record "$PWD/$partial" --snapshots "$PWD/out/snapshots" \
    --trace "$PWD/out/show.trace" "${setup[@]}" "$@" || status=$?
if [ -s "$partial" ] && mv -f "$partial" out/show.mp4; then
    if [ $status -eq 0 ]; then
        echo "The show is in out/show.mp4; snapshots and a contact sheet are in out/snapshots/." >&2
    else
        echo "The show up to where it stopped is in out/show.mp4." >&2
    fi
fi
exit $status

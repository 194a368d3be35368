#!/usr/bin/env bash
# Builds bmdemo and plays the show: in a window when there is a display, otherwise rendered to
# out/show.mp4 and out/snapshots/ beside this script. Options are passed on to bmdemo (for example
# --start nPart, --machine pentium); an output the caller names (--record, --snapshots, --trace)
# takes the place of the script's own. The exit status is bmdemo's.
#
# Relative paths in the options are the caller's: the script runs bmdemo in the folder it was
# started in, never in the source tree.
#
# BMDEMO=path/to/bmdemo uses that program as it is, without installing or building anything.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd) || exit 1
# ./run.sh --web [PORT]: builds the browser version into build-web/site/ and serves it on
# 127.0.0.1 (port 8080 unless given). scripts/web.sh checks the port before anything is built.
if [ "${1:-}" = "--web" ]; then exec "$here/scripts/web.sh" serve "${@:2}"; fi
if [ -z "${BMDEMO:-}" ]; then
    source "$here/scripts/deps.sh"
    bm_install_packages $BM_PACKAGES_BUILD ffmpeg || exit 1
    cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DBM_BUILD_TESTS=OFF \
        -DBM_BUILD_BENCH=OFF >/dev/null || exit 1
    # The build's progress goes to standard error: standard output is the program's own.
    cmake --build "$here/build" -j"$(bm_jobs)" >&2 || exit 1
    BMDEMO=$here/build/bmdemo
fi

# Options that play nothing (the data set's check, the help, the version, the list of parts)
# go to bmdemo exactly as given: no set-up answered, no headless render around them.
for arg in "$@"; do
    case $arg in --check | --help | -h | --version | -V | --list-parts) exec "$BMDEMO" "$@" ;; esac
done

# What the caller gave of what the script would add: bmdemo takes each option once, so the
# caller's own takes the place of the script's.
given=" "
for arg in "$@"; do
    case $arg in
    --setup | --setup=*) given+="setup " ;;
    --headless) given+="headless " ;;
    --record | --record=*) given+="record " ;;
    --snapshots | --snapshots=*) given+="snapshots " ;;
    --trace | --trace=*) given+="trace " ;;
    esac
done
has() { [[ $given == *" $1 "* ]]; }

# bmdemo reads the set-up's two keys from the terminal itself. Without a terminal (a desktop
# launcher, a pipe) they are answered here: port 220h and IRQ 5, unless the caller answered.
setup=()
if [ ! -t 0 ] && ! has setup; then
    setup=(--setup 25)
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$BMDEMO" "${setup[@]}" "$@"
fi

out=$here/out
own=(--headless)
has headless && own=()
rendered=()
partial=
if ! has record; then
    mkdir -p "$out" || exit 1
    # The video is rendered under a name of its own and takes the place of out/show.mp4 only
    # once something was written: a run that fails before the show starts leaves the last video
    # alone.
    partial=$out/.show-$$.mp4
    trap 'rm -f "$partial"' EXIT
    own+=(--record "$partial")
    rendered+=("$out/show.mp4")
fi
if ! has snapshots; then
    mkdir -p "$out" || exit 1
    # bmdemo replaces only the snapshots it listed in the folder itself. A folder from a version
    # that kept no list is moved aside whole (nothing deleted), so that the render can go on.
    if [ -d "$out/snapshots" ] && [ ! -e "$out/snapshots/.bmdemo-snapshots" ] &&
        [ -n "$(ls -A "$out/snapshots" 2>/dev/null)" ]; then
        aside=$out/snapshots.$(date +%Y%m%d-%H%M%S)
        mv "$out/snapshots" "$aside" && echo "The earlier snapshots are now in $aside/." >&2
    fi
    own+=(--snapshots "$out/snapshots")
    rendered+=("$out/snapshots/")
fi
if ! has trace; then
    mkdir -p "$out" || exit 1
    own+=(--trace "$out/show.trace")
fi
if [ ${#rendered[@]} -eq 2 ]; then
    echo "No display: rendering the show to ${rendered[0]} and ${rendered[1]} ..." >&2
elif [ ${#rendered[@]} -eq 1 ]; then
    echo "No display: rendering the show to ${rendered[0]} ..." >&2
fi
status=0
"$BMDEMO" "${own[@]}" "${setup[@]}" "$@" || status=$?
if [ -n "$partial" ] && [ -s "$partial" ] && mv -f "$partial" "$out/show.mp4"; then
    if [ $status -ne 0 ]; then
        echo "The show up to where it stopped is in $out/show.mp4." >&2
    elif has snapshots; then
        echo "The show is in $out/show.mp4." >&2
    else
        echo "The show is in $out/show.mp4; snapshots and a contact sheet are in $out/snapshots/." >&2
    fi
elif [ $status -eq 0 ] && ! has snapshots && has record; then
    echo "Snapshots and a contact sheet are in $out/snapshots/." >&2
fi
exit $status

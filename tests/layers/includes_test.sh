#!/bin/sh
# Each layer compiles against its own include view (src/layers.cmake): what it may include is
# found, and an include that runs up or past the seam is not found. Each case compiles a one-line
# source against one layer's include directories and checks the outcome, and for a refused header
# that the compiler's reason was that it could not find it. Within the host core, the rooms that
# must not see each other are checked by their includes.
#   includes_test.sh COMPILER PLATFORM_DIRS SHOW_DIRS HOSTCORE_DIRS   (directories :-separated)
set -u
compiler=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

dirs_of() {
    case $1 in
    platform) echo "$2" ;;
    show) echo "$3" ;;
    hostcore) echo "$4" ;;
    esac
}

# check LAYER HEADER found|refused
check() {
    layer=$1 header=$2 want=$3
    flags=
    old_ifs=$IFS
    IFS=':'
    for dir in $(dirs_of "$layer" "$platform_dirs" "$show_dirs" "$hostcore_dirs"); do
        flags="$flags -I$dir"
    done
    IFS=$old_ifs
    printf '#include "%s"\n' "$header" >"$work/probe.cpp"
    # shellcheck disable=SC2086
    if "$compiler" -std=c++20 -fsyntax-only $flags "$work/probe.cpp" >"$work/out.txt" 2>&1; then
        got=found
    elif grep -qE "No such file|file not found" "$work/out.txt"; then
        got=refused
    else
        got=error
    fi
    if [ "$got" = "$want" ]; then
        echo "ok: $layer, $header: $got"
    else
        echo "FAIL: $layer, $header: $got, wanted $want"
        head -5 "$work/out.txt"
        failed=1
    fi
}

platform_dirs=$2 show_dirs=$3 hostcore_dirs=$4
while read -r layer header want; do
    check "$layer" "$header" "$want"
done <<'CASES'
platform platform/machine.h found
platform platform/player/dmf.h found
platform base/bytes.h found
platform video/video.h refused
platform show/show.h refused
platform host/options.h refused
show platform/pc.h found
show parts/parts.h found
show runtime/heap.h found
show platform/dos_host.h refused
show platform/player/player_host.h refused
show platform/machine.h refused
show platform/computer.h refused
show host/options.h refused
hostcore platform/dos_host.h found
hostcore platform/computer.h found
hostcore show/show.h found
hostcore host/options.h found
hostcore host/capture/wav.h found
hostcore host/transport/transport.h found
hostcore host/input/keys.h found
hostcore host/osd/osd.h found
hostcore host/playback/player_actions.h found
hostcore host/playback/playback.h found
hostcore host/window/window.h refused
hostcore host/host.h refused
hostcore host/output_paths.h refused
CASES

# Rooms of the host that stand apart inside the host core: the on-screen display shows what it is
# given and knows no keys; the keys' table turns keys into commands and knows no display.
src=$(cd "$(dirname "$0")/../../src" && pwd)
# apart ROOM ROOM...: no source of the first room includes a header of the others.
apart() {
    room=$1
    shift
    for other in "$@"; do
        found=$(grep -lE "^#include \"host/$other/" "$src/host/$room"/*.h "$src/host/$room"/*.cpp)
        if [ -n "$found" ]; then
            echo "FAIL: host/$room includes host/$other: $found"
            failed=1
        else
            echo "ok: host/$room includes nothing of host/$other"
        fi
    done
}
apart osd input playback
apart input osd playback
exit $failed

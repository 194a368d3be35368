#!/usr/bin/env bash
# The test of an installed bmdemo (CTest test "install", label install): installs the build into
# a temporary prefix and runs the installed programs from another folder, validates the desktop
# entry, the AppStream metainfo and the manual pages with Debian's tools, tries the bash
# completions, compares the SVG icon with the painted one, takes the screenshots the metainfo
# names, then builds the Debian package, checks it with lintian (no errors) and runs the
# program unpacked from it.
#
#   test_install.sh BUILD_DIR SOURCE_DIR APPSTREAM_ID
set -uo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
id=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
elsewhere=$tmp/elsewhere
mkdir -p "$elsewhere"

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
# A name kept for examples and tests (RFC 2606, RFC 6761), which nobody can publish under.
reserved='(^|[.@/])(invalid|example|test|localhost)([.>/]|$)'
# expect_address WHAT TEXT: TEXT is "Name <address>" with an address of the project's own.
expect_address() {
    [[ $2 =~ ^[^\<\>]+\ \<[a-z0-9._-]+@([a-z0-9-]+\.)+[a-z]{2,}\>$ ]] || fail "$1 '$2' is not 'Name <address>'"
    if [[ $2 =~ $reserved ]]; then fail "$1 '$2' is a placeholder"; fi
}
# expect_status STATUS COMMAND...: runs the command (output in $tmp/out, $tmp/err).
expect_status() {
    local want=$1 got=0
    shift
    "$@" >"$tmp/out" 2>"$tmp/err" </dev/null || got=$?
    if [ "$got" -ne "$want" ]; then
        fail "$* ended with status $got, not $want: $(head -c 600 "$tmp/err")"
        return 1
    fi
}

echo "== cmake --install into a temporary prefix"
if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log"
    echo "FAILED: cmake --install"
    exit 1
fi
for f in bin/bmdemo bin/bmforge share/bmdemo/data/BM.DMF share/man/man6/bmdemo.6.gz \
    share/man/man6/bmforge.6.gz share/applications/bmdemo.desktop \
    "share/metainfo/$id.metainfo.xml" share/icons/hicolor/scalable/apps/bmdemo.svg \
    share/bash-completion/completions/bmdemo share/bash-completion/completions/bmforge \
    share/doc/bmdemo/copyright share/doc/bmdemo/changelog.Debian.gz; do
    [ -f "$prefix/$f" ] || fail "the install has no $f"
done
for size in 48 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/bmdemo.png
    [ "$(identify -format '%wx%h %[channels]' "$icon" 2>&1)" = "${size}x${size} srgba" ] ||
        fail "$icon is not a ${size}x${size} PNG with alpha: $(identify "$icon" 2>&1)"
done
[ ! -e "$prefix/share/bmdemo/data/.stamp" ] || fail "the build's stamp file was installed"

echo "== the installed programs, run from another folder"
cd "$elsewhere" || exit 1
if expect_status 0 "$prefix/bin/bmdemo" --help; then
    grep -q '^usage: bmdemo ' "$tmp/out" || fail "bmdemo --help printed no usage line"
    cp "$tmp/out" "$tmp/help.txt"
fi
expect_status 0 "$prefix/bin/bmforge" --help && cp "$tmp/out" "$tmp/forge-help.txt"
if expect_status 0 "$prefix/bin/bmdemo" --version; then
    version=$(sed -n 's/^bmdemo //p' "$tmp/out")
fi
# The check of the installed set, found as a run finds it (no --data).
if expect_status 0 "$prefix/bin/bmdemo" --check; then
    grep -q 'no findings' "$tmp/out" || fail "--check of the installed set: $(tail -1 "$tmp/out")"
fi
# Five seconds of the show with no --data: the installed set is found beside the program.
if expect_status 0 "$prefix/bin/bmdemo" --headless --setup 25 --end 5 --trace t.jsonl; then
    [ "$(tail -1 t.jsonl)" = '{"t":5000000000,"event":"exit","status":0}' ] ||
        fail "the 5-second run's trace ends with $(tail -1 t.jsonl)"
fi
# The set as forged, and the runs (which work in its folder) left nothing there.
diff -r --exclude=.stamp "$build/data" "$prefix/share/bmdemo/data" >/dev/null ||
    fail "the installed data set differs from the forged one"

echo "== desktop-file-validate"
desktop-file-validate "$prefix/share/applications/bmdemo.desktop" >"$tmp/desktop" 2>&1 ||
    fail "desktop-file-validate"
cat "$tmp/desktop"
[ -s "$tmp/desktop" ] && fail "desktop-file-validate has something to say"
grep -qx 'Exec=bmdemo --setup 25' "$prefix/share/applications/bmdemo.desktop" ||
    fail "the desktop entry does not answer the set-up"

echo "== appstreamcli validate --no-net"
metainfo=$prefix/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# The id is reverse DNS of a domain the project can have: a top-level domain first, no name
# kept for examples. The same for where the screenshots are published.
[[ $id =~ ^[a-z]{2,}(\.[a-z0-9-]+)+$ ]] || fail "the metainfo id '$id' is not reverse DNS"
[[ $id =~ $reserved ]] && fail "the metainfo id '$id' is a placeholder"
grep -Eq "<id>$id</id>" "$metainfo" || fail "the metainfo's <id> is not $id"
grep -E '<(image|url)[^>]*>' "$metainfo" | grep -Eq "$reserved" &&
    fail "the metainfo names a placeholder address"
expect_address "the copyright file's Upstream-Contact" \
    "$(sed -n 's/^Upstream-Contact: //p' "$prefix/share/doc/bmdemo/copyright")"
grep -q "<release version=\"${version:-?}\"" "$metainfo" ||
    fail "the metainfo's release is not bmdemo --version's ${version:-?}"

echo "== the screenshots the metainfo names, taken by the installed program"
cmake -DBMDEMO="$prefix/bin/bmdemo" -DDATA="$prefix/share/bmdemo/data" -DOUT="$tmp/shots" \
    -P "$source_dir/packaging/screenshots.cmake" || fail "taking the screenshots"
for url in $(sed -n 's|.*<image[^>]*>\(.*\)</image>.*|\1|p' "$metainfo"); do
    shot=$tmp/shots/$(basename "$url")
    [ "$(identify -format '%wx%h' "$shot" 2>&1)" = 640x480 ] ||
        fail "the screenshot $(basename "$url") is not a 640x480 picture"
done

echo "== the manual pages (man --warnings)"
for page in bmdemo bmforge; do
    file=$prefix/share/man/man6/$page.6.gz
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >"$tmp/$page.txt")
    [ -z "$warnings" ] || fail "man --warnings on $page.6: $warnings"
    for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' FILES EXAMPLES; do
        grep -q "^$section" "$tmp/$page.txt" || fail "$page.6 has no $section section"
    done
done
grep -q '^KEYS' "$tmp/bmdemo.txt" || fail "bmdemo.6 has no KEYS section"
# Every option of the usage line and every mode of bmforge's, in the page.
for option in $(grep -o '\[--[a-z-]*' "$tmp/help.txt" | tr -d '['); do
    grep -q -- "^ *$option" "$tmp/bmdemo.txt" || fail "bmdemo.6 does not describe $option"
done
for mode in $(grep -o 'bmforge --[a-z-]*' "$tmp/forge-help.txt" | cut -d' ' -f2); do
    grep -q -- "^ *$mode" "$tmp/bmforge.txt" || fail "bmforge.6 does not describe $mode"
done

echo "== the bash completions"
cat >"$tmp/complete.sh" <<'EOF'
source /usr/share/bash-completion/bash_completion
source "$1/bmdemo"
source "$1/bmforge"
# complete_line LINE: the completions bash offers at the end of LINE, sorted, on one line.
complete_line() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "_${COMP_WORDS[0]}" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" \
        "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
complete_line "$2"
EOF
check_completion() {
    local got
    got=$(cd "$prefix/share/bmdemo/data" &&
        bash "$tmp/complete.sh" "$prefix/share/bash-completion/completions" "$1")
    [ "$got" = "$2" ] || fail "completing '$1' offers '$got', not '$2'"
}
check_completion "bmdemo --machine " "386 486 fast pentium "
check_completion "bmdemo --machine=p" "pentium "
check_completion "bmdemo --start no" "nops nopsPart "
check_completion "bmdemo --start pic" "picture-flashes-1 picture-flashes-2 "
check_completion "bmdemo --end c" "clock clockPart credits creditsPart cube cubeVectorsPart "
# A part in any case, as the program reads it; its number once '#' is typed, escaped or quoted.
check_completion "bmdemo --start Pic" "picture-flashes-1 picture-flashes-2 "
check_completion "bmdemo --end H" "housePart houses "
check_completion "bmdemo --start=NO" "nops nopsPart "
check_completion "bmdemo --start #1" "\#1 \#10 \#11 \#12 \#13 "
check_completion "bmdemo --start \#9" "\#9 "
check_completion "bmdemo --end '#9" "'#9' "
check_completion "bmdemo --preset " "archive upload "
check_completion "bmdemo --chroma 4" "420 444 "
check_completion "bmdemo --fr" "--frame-digest --frame-log "
check_completion "bmdemo --ver" "--verify --version "
check_completion "bmdemo --bl" "--blend "
check_completion "bmdemo --man" "--manifest "
check_completion "bmforge --c" "--cue-sheet "
check_completion "bmforge --icon 2" "24 256 "
check_completion "bmforge --cue-sheet B" "BM.DMF BM1.FNT BMF.FNT "

echo "== the SVG icon against the painted one"
rsvg-convert -w 256 -h 256 "$prefix/share/icons/hicolor/scalable/apps/bmdemo.svg" \
    -o "$tmp/svg.png" || fail "rsvg-convert cannot draw the SVG icon"
# Normalised RMSE: 0.15 for the two; the plate alone, without the letters, is 0.25 away.
rmse=$(compare -metric RMSE "$tmp/svg.png" \
    "$prefix/share/icons/hicolor/256x256/apps/bmdemo.png" null: 2>&1 | sed 's/.*(\(.*\)).*/\1/')
echo "RMSE $rmse"
awk -v e="$rmse" 'BEGIN { exit !(e + 0 < 0.2) }' || fail "the SVG icon is $rmse from the PNG"

echo "== cpack -G DEB"
if ! (cd "$build" && cpack -G DEB -B "$tmp/deb" >"$tmp/cpack.log" 2>&1); then
    cat "$tmp/cpack.log"
    fail "cpack -G DEB"
else
    deb=$(ls "$tmp"/deb/*.deb)
    echo "$(basename "$deb")"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
    for library in libsdl2 libopenmpt libpng; do
        [[ $depends == *"$library"* ]] || fail "the package does not depend on $library"
    done
    [ "$(dpkg-deb -f "$deb" Recommends)" = ffmpeg ] || fail "the package does not recommend ffmpeg"
    expect_address "the package's Maintainer" "$(dpkg-deb -f "$deb" Maintainer)"
    echo "== lintian"
    lintian --fail-on error "$deb" 2>&1 | grep -v '^running with root privileges'
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports errors"
    echo "== the program unpacked from the package"
    dpkg-deb -x "$deb" "$tmp/unpacked"
    [ -x "$tmp/unpacked/usr/games/bmdemo" ] || fail "the package has no /usr/games/bmdemo"
    expect_status 0 "$tmp/unpacked/usr/games/bmdemo" --headless --setup 25 --end 1
fi

if [ "$failures" -ne 0 ]; then
    echo "install: $failures checks failed"
    exit 1
fi
echo "install: every check passed"

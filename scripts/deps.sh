# Installs the Debian packages bmdemo needs when they are missing. Sourced by run.sh and test.sh.
BM_PACKAGES_BUILD="build-essential cmake pkg-config libopenmpt-dev libsdl2-dev libpng-dev libxxhash-dev libssl-dev"
# libclang-rt-dev brings the sanitizer runtime of the installed clang. The test of an installed
# copy (packaging/test_install.sh) validates with desktop-file-utils, appstream, man-db and
# lintian, completes with bash-completion, draws the SVG icon with librsvg2-bin, and builds the
# Debian package with dpkg-dev (dpkg-shlibdeps) and file.
BM_PACKAGES_TEST="libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev clang-format
ffmpeg openmpt123 xvfb xauth x11-apps imagemagick xdotool
desktop-file-utils appstream man-db groff-base lintian bash-completion librsvg2-bin dpkg-dev file"
# The browser build and its test (scripts/web.sh, tests/web/).
BM_PACKAGES_WEB="emscripten node-acorn nodejs chromium xxhash libxxhash-dev python3 dpkg-dev"

# bm_install_packages PACKAGE...: installs those not yet installed, with apt-get (as root, or
# through sudo), showing apt's progress; when it cannot, names them in one line and fails.
bm_install_packages() {
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo="sudo"
        else
            echo "bmdemo: these Debian packages are missing; please install them (as root): ${missing[*]}" >&2
            return 1
        fi
    fi
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "bmdemo: these packages are missing and there is no apt-get to install them: ${missing[*]}" >&2
        return 1
    fi
    echo "bmdemo: installing ${missing[*]}" >&2
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update >&2 &&
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y \
            "${missing[@]}" >&2 || {
        echo "bmdemo: could not install ${missing[*]}" >&2
        return 1
    }
}

bm_jobs() {
    local n
    n=$(nproc 2>/dev/null || echo 2)
    [ "$n" -gt 16 ] && n=16
    echo "$n"
}

# fetch_debian_source PACKAGE DIR: Debian's own source package PACKAGE (the version the archive
# has), unpacked into DIR/tree. apt is given a private sources list and state folder (in DIR), so
# the machine's own apt configuration stays as it is. Done once (DIR/.fetched).
fetch_debian_source() {
    local package=$1 src=$2
    [ -f "$src/.fetched" ] && return 0
    rm -rf "$src"
    local apt=$src/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    local suite
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    echo "deb-src http://deb.debian.org/debian $suite main" >"$apt/sources.list"
    local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
        -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)")
    apt-get "${opts[@]}" update -qq >/dev/null
    (cd "$src" && apt-get "${opts[@]}" source --download-only -qq "$package" >/dev/null &&
        dpkg-source -x --no-copy "${package}"_*.dsc tree >dpkg-source.log 2>&1)
    touch "$src/.fetched"
}

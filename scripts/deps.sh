# Installs the Debian packages bmdemo needs when they are missing. Sourced by run.sh and test.sh.
BM_PACKAGES_BUILD="build-essential cmake pkg-config libopenmpt-dev libsdl2-dev libpng-dev libxxhash-dev"
# libclang-rt-dev brings the sanitizer runtime of the installed clang.
BM_PACKAGES_TEST="libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev clang-format
ffmpeg openmpt123 xvfb xauth x11-apps imagemagick xdotool"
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

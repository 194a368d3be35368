# Installs the Debian packages bmdemo needs when they are missing. Sourced by run.sh and test.sh.
BM_PACKAGES_BUILD="build-essential cmake pkg-config libopenmpt-dev libsdl2-dev libpng-dev"
BM_PACKAGES_TEST="libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev ffmpeg openmpt123 xvfb xauth x11-apps imagemagick"

bm_install_packages() {
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "bmdemo: installing ${missing[*]}" >&2
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo="sudo"
        else
            echo "bmdemo: please install these Debian packages: ${missing[*]}" >&2
            return 1
        fi
    fi
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "bmdemo: please install these packages: ${missing[*]}" >&2
        return 1
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null &&
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

bm_jobs() {
    local n
    n=$(nproc 2>/dev/null || echo 2)
    [ "$n" -gt 16 ] && n=16
    echo "$n"
}

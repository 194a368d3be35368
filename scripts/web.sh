#!/usr/bin/env bash
# Builds the browser version of bmdemo into build-web/site/: the show compiled to WebAssembly with
# Debian's emscripten, linked with a libopenmpt built from Debian's own source package by the same
# compiler (kept in build-web/ so it is built once), and the forged data set packed in.
#
#   scripts/web.sh build        build the page (and the Node version of the headless host)
#   scripts/web.sh serve [PORT] build, then serve build-web/site on 127.0.0.1 (port 8080 unless
#                               given: a whole number from 1 to 65535)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

BM_WEB_DIR=${BM_WEB_DIR:-$PWD/build-web}
BM_NATIVE_DIR=${BM_NATIVE_DIR:-$PWD/build}
export NODE_PATH=/usr/share/nodejs

web_log() { echo "web: $*" >&2; }

# Debian's source package of libopenmpt, fetched with a private sources list and state folder so
# the machine's own apt configuration stays as it is.
fetch_openmpt_source() {
    [ -f "$BM_WEB_DIR/openmpt-src/.fetched" ] && return 0
    web_log "fetching Debian's libopenmpt source package"
    fetch_debian_source libopenmpt "$BM_WEB_DIR/openmpt-src"
}

# libopenmpt for the browser: no optional codecs, static, built once per build folder.
build_openmpt() {
    local out=$BM_WEB_DIR/openmpt
    [ -f "$out/lib/libopenmpt.a" ] && return 0
    fetch_openmpt_source
    web_log "building libopenmpt with emscripten (once per build folder)"
    rm -rf "$BM_WEB_DIR/openmpt-build"
    # cp -a keeps the unpacked tree's timestamps; otherwise make wants to rerun automake.
    cp -a "$BM_WEB_DIR/openmpt-src/tree" "$BM_WEB_DIR/openmpt-build"
    # -O2 as configure's default has it, without its -g: the same code, built in less time.
    (cd "$BM_WEB_DIR/openmpt-build" &&
        CFLAGS=-O2 CXXFLAGS=-O2 emconfigure ./configure --host=wasm32 --prefix="$out" --disable-shared --enable-static \
            --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
            --without-pulseaudio --without-portaudio --without-portaudiocpp --without-sndfile \
            --without-flac --disable-openmpt123 --disable-examples --disable-tests \
            --disable-doxygen-doc >configure.log 2>&1 &&
        emmake make -j"$(bm_jobs)" >make.log 2>&1 &&
        emmake make install >install.log 2>&1) || {
        web_log "libopenmpt build failed; see $BM_WEB_DIR/openmpt-build/*.log"
        return 1
    }
}

# The forged data set comes from the native build (bmforge).
build_native_data() {
    if [ ! -f "$BM_NATIVE_DIR/data/.stamp" ] || [ ! -x "$BM_NATIVE_DIR/bmdemo" ]; then
        web_log "building the native program and forging the data set"
    fi
    bm_install_packages $BM_PACKAGES_BUILD
    # A configured build configures itself again when it must; configuring it here anyway would
    # rewrite its files while its own tests may be reading them (this runs as one of them).
    [ -f "$BM_NATIVE_DIR/CMakeCache.txt" ] ||
        cmake -S . -B "$BM_NATIVE_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BM_NATIVE_DIR" -j"$(bm_jobs)" --target bmdemo forge_data >/dev/null
}

build_web() {
    bm_install_packages $BM_PACKAGES_WEB
    build_native_data
    build_openmpt
    web_log "building the page"
    emcmake cmake -S . -B "$BM_WEB_DIR/cmake" -DCMAKE_BUILD_TYPE=Release \
        -DBM_OPENMPT_WEB="$BM_WEB_DIR/openmpt" -DBM_WEB_DATA="$BM_NATIVE_DIR/data" \
        >"$BM_WEB_DIR/configure.log" 2>&1 || {
        cat "$BM_WEB_DIR/configure.log" >&2
        return 1
    }
    cmake --build "$BM_WEB_DIR/cmake" -j"$(bm_jobs)" >/dev/null
    local site=$BM_WEB_DIR/site
    mkdir -p "$site"
    # The page's ES modules are every .js of src/host/web (its package.json, which makes them
    # modules for Node's tests, is not the site's). Modules of an older page are taken away.
    find "$site" -maxdepth 1 -name '*.js' ! -name bmdemo.js -delete
    cp "$BM_WEB_DIR/cmake/bmdemo.js" "$BM_WEB_DIR/cmake/bmdemo.wasm" "$BM_WEB_DIR/cmake/bmdemo.data" \
        src/host/web/index.html src/host/web/*.js "$site/"
    web_log "the page is in $site"
}

# The port as a number (leading zeros dropped), or one line and status 2: the text is never
# handed to the server as anything but a checked number.
check_port() {
    local port=$1
    if ! [[ $port =~ ^[0-9]{1,5}$ ]] || ((10#$port < 1 || 10#$port > 65535)); then
        echo "bmdemo: the port must be a whole number from 1 to 65535, not '${port//[^[:print:]]/?}'" >&2
        exit 2
    fi
    echo $((10#$port))
}

# The server is Debian's python3 (the one bm_install_packages provides, not whichever comes
# first on PATH), in isolated mode, running our own script: it serves the site folder only and
# prints the address once the port is bound.
bm_python=/usr/bin/python3

serve() {
    local port
    port=$(check_port "${1-8080}")
    bm_install_packages python3
    # A port that is taken is said now, not after minutes of building.
    "$bm_python" -I scripts/serve_site.py --check "$BM_WEB_DIR/site" "$port"
    build_web
    exec "$bm_python" -I scripts/serve_site.py "$BM_WEB_DIR/site" "$port"
}

case "${1:-build}" in
openmpt) build_openmpt ;;
build) build_web ;;
serve)
    if [ $# -gt 2 ]; then
        echo "bmdemo: --web takes one port, not '${*:2}'" >&2
        exit 2
    fi
    serve "${2-8080}"
    ;;
*)
    echo "usage: scripts/web.sh [build|serve [PORT]|openmpt]" >&2
    exit 2
    ;;
esac

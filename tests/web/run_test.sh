#!/usr/bin/env bash
# The browser build against the native program, over the whole show on one profile:
#   1. builds the page (scripts/web.sh; libopenmpt for the browser is built once per build folder),
#   2. runs the native headless program with --frame-digest and --audio,
#   3. runs the same core under Node and compares its digests with the native ones,
#   4. opens the page's test mode in headless chromium and compares again, then drives the paced
#      page (tests/web/page_test.js) and its controls by touch inside a frame
#      (tests/web/page_controls_test.js),
#   5. serves the page with ./run.sh --web as a user would (tests/web/serve_test.js).
# Usage: tests/web/run_test.sh [--shots DIR]   (environment: BM_NATIVE_DIR, BM_WEB_DIR, BM_MACHINE)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
native=${BM_NATIVE_DIR:-$root/build}
web=${BM_WEB_DIR:-$root/build-web}
machine=${BM_MACHINE:-486}
shots=()
if [ "${1:-}" = "--shots" ]; then shots=(--shots "$2"); fi

export BM_NATIVE_DIR=$native BM_WEB_DIR=$web NODE_PATH=/usr/share/nodejs
scripts/web.sh build

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

echo "web test: native run ($machine)"
start=$(date +%s%N)
printf 25 | "$native/bmdemo" --headless --machine "$machine" --data "$native/data" \
    --frame-digest "$work/native.digest" --audio "$work/native.wav" --trace "$work/native.jsonl" \
    >"$work/native.out"
echo "web test: native headless run $(( ($(date +%s%N) - start) / 1000000 )) ms (with the WAV)"
native_audio=$(tail -c +45 "$work/native.wav" | xxhsum -H3 - | sed -E 's/.*= *([0-9a-f]+).*/\1/')
native_audio=$(printf '%016s' "$native_audio" | tr ' ' 0)

echo "web test: the core under Node"
start=$(date +%s%N)
node --no-experimental-fetch "$web/cmake/bmdemo-node.js" --machine "$machine" --data "$native/data" \
    --setup 25 --frame-digest "$work/node.digest" --audio-digest "$work/node.audio" >"$work/node.out"
echo "web test: Node run $(( ($(date +%s%N) - start) / 1000000 )) ms (with the audio digest)"
if cmp -s "$work/native.digest" "$work/node.digest"; then
    echo "OK: Node frame digest equals the native one ($(wc -l <"$work/native.digest") lines)"
else
    echo "FAIL: Node frame digest differs from the native one:"
    diff "$work/native.digest" "$work/node.digest" | head -5
    status=1
fi
node_audio=$(cut -d' ' -f1 "$work/node.audio")
if [ "$node_audio" = "$native_audio" ]; then
    echo "OK: Node audio digest equals the native WAV's ($native_audio)"
else
    echo "FAIL: Node audio digest $node_audio, native WAV $native_audio"
    status=1
fi
if cmp -s "$work/native.out" "$work/node.out"; then
    echo "OK: Node console text equals the native one"
else
    echo "FAIL: Node console text differs from the native one"
    status=1
fi

echo "web test: the page in headless chromium"
(cd tests/web && [ -d node_modules/puppeteer-core ] || npm ci --no-audit --no-fund --silent)
node tests/web/page_test.js --site "$web/site" --machine "$machine" \
    --frame-digest "$work/native.digest" --audio-digest "$native_audio" --parts "$work/native.jsonl" \
    "${shots[@]}" || status=1

echo "web test: the page's controls, by touch, in a frame of another page"
start=$(date +%s%N)
node tests/web/page_controls_test.js --site "$web/site" --machine "$machine" --parts "$work/native.jsonl" \
    "${shots[@]}" || status=1
echo "web test: the controls' checks $(( ($(date +%s%N) - start) / 1000000 )) ms"

echo "web test: ./run.sh --web"
start=$(date +%s%N)
node tests/web/serve_test.js || status=1
echo "web test: ./run.sh --web checks $(( ($(date +%s%N) - start) / 1000000 )) ms"
exit $status

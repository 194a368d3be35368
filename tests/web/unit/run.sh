#!/bin/sh
# Runs test files of the page's scripts with Node's own test runner (node --test, Node 18 or
# later; no npm packages). Without such a Node it says so and exits 77, which CTest counts as a
# skipped test.
#   run.sh FILE.test.mjs...
if ! command -v node >/dev/null 2>&1; then
    echo "skipped: no node on PATH to run the page's unit tests"
    exit 77
fi
major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null)
if [ "${major:-0}" -lt 18 ] 2>/dev/null; then
    echo "skipped: node ${major:-?} has no test runner (node --test needs Node 18 or later)"
    exit 77
fi
exec node --test "$@"

#!/bin/sh
# --verify against ffmpeg alone: the time bmdemo takes to verify a recording (the replay of its
# run, the decoding by ffmpeg and the comparison, frame by frame and sample by sample), and the
# time ffmpeg alone takes to decode the same file to the same raw frames and sound, thrown away.
# The two run in turn, RUNS times; prints both, their ratio per run and the machine's load
# average before each pair. Without FILE, records the whole show on 486 with the archive preset
# first (1600x1200 FFV1 + FLAC) and verifies that.
#
#   bench/verify_vs_ffmpeg.sh [BMDEMO] [DATA] [RUNS] [FILE]
set -eu
bmdemo=${1:-build/bmdemo}
data=${2:-build/data}
runs=${3:-3}
file=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
if [ -z "$file" ]; then
    file=$work/show.mkv
    "$bmdemo" --headless --setup 25 --machine 486 --data "$data" --preset archive \
        --record "$file" >/dev/null 2>&1
fi
lossless=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 \
    "$file")
i=0
while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    start=$(now)
    "$bmdemo" --verify "$file" --data "$data" >"$work/verdict" 2>&1 || {
        cat "$work/verdict" >&2
        exit 1
    }
    own=$(echo "$(now) - $start" | bc)
    start=$(now)
    if [ "$lossless" = ffv1 ]; then
        ffmpeg -nostdin -v error -i "$file" -map 0:v:0 -f rawvideo -pix_fmt rgb24 -y /dev/null \
            -map 0:a:0 -f s16le -ac 2 -ar 48000 -y /dev/null
    else
        ffmpeg -nostdin -v error -i "$file" -map 0:v:0 -f rawvideo -pix_fmt rgb24 -y /dev/null
    fi
    peer=$(echo "$(now) - $start" | bc)
    echo "run $i: bmdemo --verify ${own} s, ffmpeg decoding alone ${peer} s," \
        "ratio $(echo "scale=3; $own / $peer" | bc); load average before: $load"
done
tail -n 1 "$work/verdict"

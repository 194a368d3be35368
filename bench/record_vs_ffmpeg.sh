#!/bin/sh
# --record against ffmpeg alone: the time bmdemo takes to record the whole show on 486 as an
# .mp4, and the time one ffmpeg with the same encoder settings takes for the same frames and
# sound when they come from a raw pipe (the frames decoded from that recording, the sound from
# a WAV the show wrote). Run after run, RUNS times; prints both and their ratio per run.
#
#   bench/record_vs_ffmpeg.sh [BMDEMO] [DATA] [RUNS]
set -eu
bmdemo=${1:-build/bmdemo}
data=${2:-build/data}
runs=${3:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
printf 25 | "$bmdemo" --headless --machine 486 --data "$data" --audio "$work/sound.wav" >/dev/null 2>&1
i=0
while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    start=$(now)
    printf 25 | "$bmdemo" --headless --machine 486 --data "$data" --record "$work/show.mp4" >/dev/null 2>&1
    own=$(echo "$(now) - $start" | bc)
    start=$(now)
    ffmpeg -nostdin -v error -i "$work/show.mp4" -map 0:v -f rawvideo -pix_fmt rgb24 - |
        ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgb24 -s 960x720 \
            -framerate 25175000/359200 -i pipe:0 -i "$work/sound.wav" -map 0:v:0 -map 1:a:0 \
            -c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p -c:a aac -b:a 192k \
            -movflags +faststart -f mp4 "$work/peer.mp4"
    peer=$(echo "$(now) - $start" | bc)
    echo "run $i: bmdemo --record ${own} s, ffmpeg alone ${peer} s, ratio $(echo "scale=3; $own / $peer" | bc)"
done

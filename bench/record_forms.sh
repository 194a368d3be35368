#!/bin/sh
# Each form of --record against ffmpeg alone: the time bmdemo takes to record the whole show on
# 486 (the default .mp4, the archive preset, the upload preset, 60 fps), and the time one ffmpeg
# with the same filter and encoder settings takes for the same 320x200 frames and sound when
# they come from a raw pipe (the frames decoded from a lossless 320x200 recording of the show
# at the form's rate, the sound from a WAV the show wrote). Prints both, their ratio and the
# size of bmdemo's file, one line per form.
#
#   bench/record_forms.sh [BMDEMO] [DATA]
set -eu
bmdemo=${1:-build/bmdemo}
data=${2:-build/data}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
show() { printf 25 | "$bmdemo" --headless --machine 486 --data "$data" "$@" >/dev/null 2>&1; }
show --audio "$work/sound.wav"
show --video-size 320x200 --lossless --record "$work/frames70.mkv"
show --video-size 320x200 --lossless --fps 60 --record "$work/frames60.mkv"
vga=25175000/359200
# form name | bmdemo's options | file | peer's raw frames | rate | size | peer's options
run() {
    name=$1 options=$2 file=$3 frames=$4 rate=$5 size=$6 peer=$7
    start=$(now)
    # shellcheck disable=SC2086
    show $options --record "$work/$file"
    own=$(echo "$(now) - $start" | bc)
    bytes=$(stat -c %s "$work/$file")
    start=$(now)
    # shellcheck disable=SC2086
    ffmpeg -nostdin -v error -i "$work/$frames" -map 0:v -f rawvideo -pix_fmt rgb24 - |
        ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgb24 -s "$size" -framerate "$rate" \
            -i pipe:0 -i "$work/sound.wav" -map 0:v:0 -map 1:a:0 $peer "$work/peer-$file"
    other=$(echo "$(now) - $start" | bc)
    echo "$name: bmdemo --record ${own} s, ffmpeg alone ${other} s, ratio $(echo "scale=3; $own / $other" | bc), file $bytes bytes"
}
x264="-c:v libx264 -preset veryfast -crf 16 -c:a aac -b:a 192k -movflags +faststart -f mp4"
# The default form scales in bmdemo: its peer gets the 960x720 frames of a default recording.
show --record "$work/default-frames.mp4"
run "default 960x720 .mp4" "" default.mp4 default-frames.mp4 $vga 960x720 "$x264 -pix_fmt yuv420p"
run "archive 1600x1200 lossless .mkv" "--preset archive" archive.mkv frames70.mkv $vga 320x200 \
    "-vf scale=1600:1200:flags=neighbor -c:v ffv1 -level 3 -slices 4 -pix_fmt bgr0 -c:a flac -f matroska"
run "upload 3200x2400 .mp4" "--preset upload" upload.mp4 frames70.mkv $vga 320x200 \
    "-vf scale=3200:2400:flags=neighbor $x264 -pix_fmt yuv420p"
run "60 fps 960x720 .mp4" "--fps 60 --video-size 960x720" fps60.mp4 frames60.mkv 60 320x200 \
    "-vf scale=960:600:flags=neighbor,scale=960:720:flags=bilinear $x264 -pix_fmt yuv420p"

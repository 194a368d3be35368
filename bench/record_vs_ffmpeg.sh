#!/bin/sh
# --record against ffmpeg alone: the time bmdemo takes to record the whole show on 486 as an
# .mp4, and the time one ffmpeg with the same encoder settings takes for the same frames and
# sound when they come from a raw pipe (the frames decoded from that recording, the sound from
# a WAV the show wrote). Run after run, RUNS times; prints both and their ratio per run, and the
# processor time of the recording: all of it, ffmpeg's, and what is left for bmdemo itself (the
# show, the pictures' conversion and the feeding of the pipes).
#
#   bench/record_vs_ffmpeg.sh [BMDEMO] [DATA] [RUNS]
set -eu
bmdemo=${1:-build/bmdemo}
data=${2:-build/data}
runs=${3:-1}
real=$(command -v ffmpeg)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
# The processor time, in seconds, of the children a subshell waited for ("times", every 2nd
# line: summed when several records were appended).
childSeconds() { awk 'NR % 2 == 0 { gsub(/s/, ""); split($1, u, "m"); split($2, s, "m");
                                    sum += u[1] * 60 + u[2] + s[1] * 60 + s[2] }
                      END { print sum + 0 }'; }
# bmdemo runs this ffmpeg, which notes the processor time of the real one (each run of it: the
# recording and the pass that writes the chapters).
mkdir "$work/bin"
cat >"$work/bin/ffmpeg" <<EOF
#!/bin/sh
"$real" "\$@"
status=\$?
times >>"$work/ffmpeg.times"
exit \$status
EOF
chmod +x "$work/bin/ffmpeg"
printf 25 | "$bmdemo" --headless --machine 486 --data "$data" --audio "$work/sound.wav" >/dev/null 2>&1
i=0
while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    start=$(now)
    : >"$work/ffmpeg.times"
    all=$( (printf 25 | PATH="$work/bin:$PATH" "$bmdemo" --headless --machine 486 --data "$data" \
        --record "$work/show.mp4" >/dev/null 2>&1; times) | childSeconds)
    own=$(echo "$(now) - $start" | bc)
    encoder=$(childSeconds <"$work/ffmpeg.times")
    start=$(now)
    ffmpeg -nostdin -v error -i "$work/show.mp4" -map 0:v -f rawvideo -pix_fmt rgb24 - |
        ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgb24 -s 960x720 \
            -framerate 25175000/359200 -i pipe:0 -i "$work/sound.wav" -map 0:v:0 -map 1:a:0 \
            -c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p -c:a aac -b:a 192k \
            -movflags +faststart -f mp4 "$work/peer.mp4"
    peer=$(echo "$(now) - $start" | bc)
    echo "run $i: bmdemo --record ${own} s, ffmpeg alone ${peer} s, ratio $(echo "scale=3; $own / $peer" | bc);" \
        "processor time ${all} s, ffmpeg's ${encoder} s, bmdemo's $(echo "$all - $encoder" | bc) s"
done

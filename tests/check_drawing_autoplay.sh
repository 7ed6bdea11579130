#!/bin/sh
# A bot plays a fresh game for a while with --check-drawing: every frame the software
# back end draws from its kept pictures is also drawn from scratch; one that differs
# makes fruittank exit non-zero. The run must have checked frames at all.
# usage: check_drawing_autoplay.sh BUILD_DIR [FRAMES]
set -u
build=$1
frames=${2:-6000}
data=$(mktemp -d "${TMPDIR:-/tmp}/ft_check.XXXXXX")
trap 'rm -rf "$data"' EXIT
out=$("$build/fruittank" --headless --autoplay --check-drawing --frames "$frames" --fixed-dt 0.0166667 --seed 5 \
    --data-dir "$data" --stats)
rc=$?
echo "$out"
[ "$rc" -eq 0 ] || { echo "fruittank exited with $rc" >&2; exit 1; }
echo "$out" | grep -q '"drawing_mismatches":0' || { echo "no drawing_mismatches of 0 in --stats" >&2; exit 1; }
echo "$out" | grep -q "\"frames_checked\":$frames[,}]" || { echo "not every frame was checked" >&2; exit 1; }

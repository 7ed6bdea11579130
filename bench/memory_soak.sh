#!/usr/bin/env bash
# Memory over a long game: the bot plays headless at 12 frames a game-second (five
# physics steps a frame, as fast as the machine goes) for HOURS game-hours (default 5)
# in a fresh data folder, and logs the resident size at the end of every game. The
# figure is the growth from the first game that ends after the tenth game-minute to
# the last one. Goal: memory_growth_mb <= 1 (from the tenth minute to the fifth hour).
#
#   bench/memory_soak.sh [BUILD_DIR] [HOURS]
set -euo pipefail
BUILD=${1:-build}
HOURS=${2:-5}
[ -x "$BUILD/fruittank" ] || { echo "memory_soak: $BUILD/fruittank is not built (make build)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dt=0.0833333
frames=$(awk -v h="$HOURS" -v dt="$dt" 'BEGIN { printf "%d", h * 3600 / dt }')
"$BUILD/fruittank" --headless --autoplay --verbose --fixed-dt "$dt" --frames "$frames" --stats --data-dir "$work/data" \
    >"$work/out" 2>&1 || { tail -n 20 "$work/out" >&2; exit 1; }
# "AUTOPLAY: game N over at M game-minutes, rss R MB"
awk -v hours="$HOURS" '
  /AUTOPLAY: game [0-9]+ over at/ {
    for (i = 1; i <= NF; ++i) { if ($i == "at") m = $(i + 1); if ($i == "rss") r = $(i + 1) }
    games++
    if (m >= 10 && early == "") { early = r; earlyAt = m }
    late = r; lateAt = m
    if (r > most) most = r
  }
  END {
    if (early == "") { print "memory_soak: no game ended after the tenth minute" > "/dev/stderr"; exit 1 }
    printf "memory_rss_10min_mb %.2f (game over at %.1f game-minutes)\n", early, earlyAt
    printf "memory_rss_end_mb %.2f (game %d over at %.1f game-minutes, %s game-hours asked)\n", late, games, lateAt, hours
    printf "memory_rss_max_mb %.2f\n", most
    printf "memory_growth_mb %.2f\n", late - early
  }' "$work/out"

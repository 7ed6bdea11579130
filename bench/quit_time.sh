#!/usr/bin/env bash
# How long the game takes to quit with the built-in service: a 600-frame headless run,
# its whole wall time and the time from its --stats line (printed once the last frame
# ran and the quit's records are queued) to the process's exit. Goal: quit within
# 100 ms of the last frame.
#
#   bench/quit_time.sh [BUILD_DIR]
set -euo pipefail
BUILD=${1:-build}
[ -x "$BUILD/fruittank" ] || { echo "quit_time: $BUILD/fruittank is not built (make build)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s%N; }
worst_quit=0
worst_run=0
for i in 1 2 3 4 5; do
  start=$(now)
  stats_at=""
  while IFS= read -r line; do
    case "$line" in \{*\"frames\"*) stats_at=$(now) ;; esac
  done < <("$BUILD/fruittank" --headless --frames 600 --stats --data-dir "$work/game" 2>/dev/null)
  end=$(now)
  [ -n "$stats_at" ] || { echo "quit_time: no --stats line" >&2; exit 1; }
  run=$(( (end - start) / 1000000 ))
  quit=$(( (end - stats_at) / 1000000 ))
  [ "$quit" -gt "$worst_quit" ] && worst_quit=$quit
  [ "$run" -gt "$worst_run" ] && worst_run=$run
done
echo "quit_600_frames_run_ms_max $worst_run"
echo "quit_after_last_frame_ms_max $worst_quit"

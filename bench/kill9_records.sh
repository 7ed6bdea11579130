#!/usr/bin/env bash
# Analytics records lost and duplicated when the game is killed (kill -9) while its
# records are on their way: RUNS runs of the real game (headless, the bot playing)
# against a fruittank-server on loopback, each killed at a random moment; then the
# outbox is drained by the same delivery code and what the game made is compared with
# what the server stored. Goal: 0 lost, 0 duplicated.
#
#   bench/kill9_records.sh [BUILD_DIR]        (RUNS=30 by default)
#
# Made = the outbox's autoincrement high-water mark (every committed record took one
# id); lost = made - still queued - dropped for a full queue - stored once.
set -euo pipefail
BUILD=${1:-build}
RUNS=${RUNS:-30}
for exe in "$BUILD/fruittank" "$BUILD/server/fruittank-server" "$BUILD/tests/ft_analytics_child"; do
  [ -x "$exe" ] || { echo "kill9_records: $exe is not built (make build)" >&2; exit 2; }
done
command -v sqlite3 >/dev/null || { echo "kill9_records: needs the sqlite3 tool (scripts/setup)" >&2; exit 2; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$((20000 + RANDOM % 20000))
url="http://127.0.0.1:$port"
outbox="$work/game/analytics.db"
count() { sqlite3 "$1" "$2" 2>/dev/null || echo 0; }
start_server() {
  "$BUILD/server/fruittank-server" --listen "127.0.0.1:$port" --data-dir "$work/srv" >>"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "kill9_records: the server did not start on port $port" >&2
  exit 1
}

# The first third of the runs meet no server, so a backlog builds; the rest are killed
# while it (and their own records) are being delivered, some within their first
# half second, when the backlog's batches are on the wire.
queued_at_kill=0
for run in $(seq "$RUNS"); do
  [ "$run" -eq $((RUNS / 3 + 1)) ] && start_server
  "$BUILD/fruittank" --headless --autoplay --fixed-dt 0.0167 --data-dir "$work/game" --server "$url" \
    >"$work/game-$run.log" 2>&1 &
  pid=$!
  if [ $((RANDOM % 2)) -eq 0 ]; then
    sleep "$(printf '0.%02d' $((5 + RANDOM % 50)))"
  else
    sleep "$(printf '%d.%d' $((RANDOM % 2)) $((3 + RANDOM % 7)))"
  fi
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  q=$(count "$outbox" "SELECT COUNT(*) FROM outbox")
  queued_at_kill=$((queued_at_kill + q))
done
[ -n "$server_pid" ] || start_server

# Drain what the runs left with the same delivery code, then stop it.
"$BUILD/tests/ft_analytics_child" "$work/game" "$url" 0 >/dev/null 2>&1 &
drain=$!
for _ in $(seq 600); do
  [ "$(count "$outbox" "SELECT COUNT(*) FROM outbox")" -eq 0 ] && break
  sleep 0.1
done
kill -9 "$drain" 2>/dev/null || true
wait "$drain" 2>/dev/null || true

made=$(count "$outbox" "SELECT seq FROM sqlite_sequence WHERE name='outbox'")
left=$(count "$outbox" "SELECT COUNT(*) FROM outbox")
dropped=$(count "$outbox" "SELECT value FROM kv WHERE key='DROPPED_RECORDS'")
events="$work/srv/analytics-events.db"
stored=$(count "$events" "SELECT COUNT(*) FROM events")
distinct=$(count "$events" "SELECT COUNT(DISTINCT event_id) FROM events")
# The same record stored under two ids would be a duplicate the ids cannot show.
same_body=$(count "$events" "SELECT COUNT(*) - COUNT(DISTINCT json_remove(body, '$.eventId')) FROM events")
made=${made:-0}; dropped=${dropped:-0}
# Batches the server had already stored when a killed game sent them again.
metrics=$(exec 3<>"/dev/tcp/127.0.0.1/$port"; printf 'GET /metrics HTTP/1.0\r\nHost: x\r\n\r\n' >&3; cat <&3)
resent=$(printf '%s\n' "$metrics" | awk '/fruittank_analytics_records_total/ && /outcome="duplicate"/ {n += $NF} END {print n + 0}')
lost=$((made - left - dropped - distinct))
duplicated=$((stored - distinct))
echo "kill9_runs $RUNS"
echo "kill9_records_made $made"
echo "kill9_records_queued_at_kills $queued_at_kill"
echo "kill9_records_sent_again_and_deduplicated $resent"
echo "kill9_records_stored $stored"
echo "kill9_records_left_queued $left"
echo "kill9_records_lost $lost"
echo "kill9_records_duplicated $duplicated"
echo "kill9_records_same_body_twice $same_body"

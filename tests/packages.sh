#!/bin/sh
# Builds the Debian packages from this build tree (once, in BUILD/packages-test), checks
# what they hold and declare, runs the server unpacked from its package on a free
# loopback port with a scratch data folder and signs a player in, and has lintian find
# no error in either package.
# usage: packages.sh BUILD_DIR
set -u
build=$1
work=$build/packages-test
rm -rf "$work"
mkdir -p "$work/out" "$work/server" "$work/game" "$work/data"
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    rm -rf "$work/server" "$work/game" "$work/data" "$work/game-data" "$work/out/_CPack_Packages" "$work/tmp"
}
trap cleanup EXIT
# dpkg and lintian leave their own temporary files: keep them in the work folder.
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
game_deb=$(ls "$work"/out/fruittank_*.deb 2>/dev/null)
server_deb=$(ls "$work"/out/fruittank-server_*.deb 2>/dev/null)
[ -f "$game_deb" ] || fail "no fruittank package in $work/out"
[ -f "$server_deb" ] || fail "no fruittank-server package in $work/out"

# Depends come from the linked libraries (dpkg-shlibdeps), not from a hand-kept list.
game_depends=$(dpkg-deb -f "$game_deb" Depends)
server_depends=$(dpkg-deb -f "$server_deb" Depends)
echo "fruittank Depends: $game_depends"
echo "fruittank-server Depends: $server_depends"
for lib in libsdl2 libbox2d libsqlite3 libcurl libpixman fonts-; do
    echo "$game_depends" | grep -q "$lib" || fail "fruittank does not depend on $lib"
done
for lib in libsqlite3 libhiredis libssl libc6; do
    echo "$server_depends" | grep -q "$lib" || fail "fruittank-server does not depend on $lib"
done
echo "$server_depends" | grep -q "libsdl2" && fail "fruittank-server depends on the game's SDL"

# Contents: each package carries its own program, files and docs, and nothing of the other's.
dpkg-deb -x "$game_deb" "$work/game" || fail "dpkg-deb -x $game_deb"
dpkg-deb -x "$server_deb" "$work/server" || fail "dpkg-deb -x $server_deb"
for f in usr/games/fruittank usr/share/fruittank/assets/Sprites usr/share/doc/fruittank/copyright \
         usr/share/doc/fruittank/changelog.gz usr/share/doc/fruittank/README.md; do
    [ -e "$work/game/$f" ] || fail "fruittank lacks /$f"
done
for f in usr/bin/fruittank-server lib/systemd/system/fruittank-server.service usr/share/doc/fruittank-server/copyright \
         usr/share/doc/fruittank-server/changelog.gz usr/share/doc/fruittank-server/README.md; do
    [ -e "$work/server/$f" ] || fail "fruittank-server lacks /$f"
done
[ -e "$work/game/usr/bin/fruittank-server" ] && fail "fruittank carries the server binary"
[ -e "$work/server/usr/share/fruittank" ] && fail "fruittank-server carries the game's assets"
grep -qx 'ExecStart=/usr/bin/fruittank-server' "$work/server/lib/systemd/system/fruittank-server.service" ||
    fail "the packaged unit does not start /usr/bin/fruittank-server"

# The packaged unit stays hardened: systemd rates its exposure 2.0 at most (of 10).
unit=$work/server/lib/systemd/system/fruittank-server.service
command -v systemd-analyze > /dev/null || fail "systemd-analyze is missing; scripts/setup installs systemd"
(cd "$(dirname "$unit")" && systemd-analyze security --offline=yes --threshold=20 fruittank-server.service) \
    > "$work/security.log" 2>&1 || { cat "$work/security.log"; fail "the unit's exposure is above 2.0"; }
grep "Overall exposure" "$work/security.log"

# The packaged game starts from its unpacked tree and loads what it asks for.
mkdir -p "$work/game-data"
SDL_AUDIODRIVER=dummy "$work/game/usr/games/fruittank" --headless --frames 30 --fixed-dt 0.0166667 \
    --data-dir "$work/game-data" > "$work/game.log" 2>&1 || { cat "$work/game.log"; fail "the packaged game did not run"; }
grep "RESOURCES:" "$work/game.log" && fail "the packaged game missed assets"

# The unpacked server serves: port 0 lets the kernel pick a free one, which the server
# names in its first line. Reading that line through a pipe waits for it without a clock.
mkfifo "$work/server.pipe" || fail "mkfifo"
"$work/server/usr/bin/fruittank-server" --listen 127.0.0.1:0 --data-dir "$work/data" 2> "$work/server.pipe" &
server_pid=$!
exec 3< "$work/server.pipe"
port=""
while IFS= read -r line <&3; do
    echo "server: $line"
    case $line in
        # The start-up line: {"event":"listening",...,"url":"http://127.0.0.1:PORT",...}
        *'"event":"listening"'*'"url":"http://127.0.0.1:'*)
            port=${line#*\"url\":\"http://127.0.0.1:}; port=${port%%\"*}; break ;;
        *'"level":"error"'*) break ;;  # it will not start: say so below, do not wait on
    esac
done
[ -n "$port" ] || fail "the unpacked server did not start"
cat <&3 > "$work/server.log" &

url=http://127.0.0.1:$port/v1/auth/anonymous
code=$(curl -sS -o "$work/signin.json" -w '%{http_code}' -X POST -H 'Content-Type: application/json' -d '{}' "$url") || fail "curl $url"
body=$(cat "$work/signin.json")
echo "sign-in: $code $body"
[ "$code" = 201 ] || fail "a new player's sign-in answered $code, not 201"
credential=$(echo "$body" | sed -n 's/.*"deviceCredential":"\([^"]*\)".*/\1/p')
player=$(echo "$body" | sed -n 's/.*"playerId":"\([^"]*\)".*/\1/p')
[ -n "$credential" ] && [ -n "$player" ] || fail "the sign-in gave no deviceCredential and playerId"
# The player is kept: its device credential signs the same player in again.
code=$(curl -sS -o "$work/again.json" -w '%{http_code}' -X POST -H 'Content-Type: application/json' -d '{}' -H "Authorization: Device $credential" "$url") ||
    fail "curl $url"
echo "sign-in again: $code $(cat "$work/again.json")"
[ "$code" = 200 ] || fail "the device credential's sign-in answered $code, not 200"
grep -q "\"playerId\":\"$player\"" "$work/again.json" || fail "the device credential signed in another player"
ls "$work/data" | grep -q '\.db$' || fail "the server kept nothing in its --data-dir"

kill -TERM "$server_pid"
wait "$server_pid"
rc=$?
server_pid=""
[ "$rc" -eq 0 ] || fail "the server exited with $rc on SIGTERM"

# lintian: warnings are reported, errors fail.
command -v lintian > /dev/null || fail "lintian is missing; scripts/setup installs it"
status=0
for deb in "$game_deb" "$server_deb"; do
    lintian --fail-on error "$deb" > "$work/lintian.log" 2>&1 || status=1
    echo "lintian $(basename "$deb"):"
    cat "$work/lintian.log"
    grep -q '^E: ' "$work/lintian.log" && status=1
done
[ "$status" -eq 0 ] || fail "lintian found errors"
echo "packages ok"

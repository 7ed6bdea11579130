#!/bin/sh
# Runs every fruittank command the README shows, as a reader would paste it, against
# this build: frame counts are capped so long runs stay short, files go to a scratch
# folder, runs without --headless get a virtual display. Fails on the first command
# that exits non-zero (a sanitizer report exits non-zero too).
# usage: readme_commands.sh BUILD_DIR README
set -u
build=$1
readme=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/ft_readme.XXXXXX")
trap 'rm -rf "$work"' EXIT

# `...fruittank ...` spans and code lines; the synopsis (with [options]) is not a command.
grep -oE '(`|^)(taskset -c [0-9,]+ )?(\./build/)?fruittank( [^`]*)?(`|$)' "$readme" | tr -d '`' | grep -v '\[' |
    sort -u >"$work/commands"
count=$(wc -l <"$work/commands")
if [ "$count" -eq 0 ]; then
    echo "no fruittank command found in $readme"
    exit 1
fi

# Shell variables the README's code blocks set (F="--headless ..."), substituted
# into the commands that use them as $F; nothing from the README is evaluated.
grep -E '^[A-Z_]+="[^"$`\\]*"$' "$readme" | sort -u >"$work/vars"

failed=0
n=0
while IFS= read -r line; do
    n=$((n + 1))
    while IFS= read -r assignment; do
        name=${assignment%%=*}
        value=${assignment#*=\"}
        value=${value%\"}
        line=$(printf '%s\n' "$line" | sed "s|\\\$$name\\b|$value|g")
    done <"$work/vars"
    set -- $line
    cmd=""
    windowed=1
    frames=0
    while [ $# -gt 0 ]; do
        case "$1" in
            taskset) shift 2 ;;  # the pinning is for measuring, not for running
            ./build/fruittank | fruittank) cmd="$build/fruittank"; shift ;;
            --headless | --dump-prefs | --help) windowed=0; cmd="$cmd $1"; shift ;;
            --frames) frames=1; n_frames=$2; [ "$n_frames" -gt 120 ] && n_frames=120; cmd="$cmd --frames $n_frames"; shift 2 ;;
            --screenshot) cmd="$cmd --screenshot $work/$n-$(basename "$2")"; shift 2 ;;
            --data-dir) cmd="$cmd --data-dir $work/data-$n"; shift 2 ;;
            *) cmd="$cmd $1"; shift ;;
        esac
    done
    case "$cmd" in *--data-dir*) ;; *) cmd="$cmd --data-dir $work/data-$n" ;; esac
    case "$cmd" in *--dump-prefs* | *--help*) ;; *) [ $frames -eq 1 ] || cmd="$cmd --frames 60" ;; esac
    echo "== $line"
    echo "   runs as: $cmd"
    if [ $windowed -eq 1 ]; then
        # Window-system libraries (dbus, the OpenGL driver probed at start, unloaded
        # again) leak a little at exit, outside our code: leak checks stay on for
        # headless runs only; every other sanitizer report still fails the run.
        opts="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
        if [ -z "${DISPLAY:-}" ]; then
            ASAN_OPTIONS="$opts" xvfb-run -a -s "-screen 0 1280x2048x24" $cmd >"$work/out" 2>&1
        else
            ASAN_OPTIONS="$opts" $cmd >"$work/out" 2>&1
        fi
    else
        $cmd >"$work/out" 2>&1
    fi
    rc=$?
    if [ $rc -ne 0 ]; then
        echo "   FAILED with exit code $rc:"
        tail -n 40 "$work/out"
        failed=1
    fi
done <"$work/commands"
echo "$count README commands run"
exit $failed

#!/bin/sh
# Runs every fruittank command the README shows, as a reader would paste it, against
# this build. The README's shell blocks that run the game are run whole (their loops,
# variables and continued lines included) in a scratch folder whose ./build/fruittank
# is a stand-in; the commands quoted inline in the text run through the same stand-in.
# The stand-in caps frame counts so long runs stay short, sends screenshots and saves
# to the scratch folder, and gives runs without --headless a virtual display. A
# command that exits non-zero (a sanitizer report exits non-zero too) fails the test.
# usage: readme_commands.sh BUILD_DIR README
set -u
build=$(cd "$1" && pwd)
readme=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/ft_readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run/build" "$work/out"

# The stand-in: rewrites the arguments, runs the real game, records the outcome.
cat >"$work/run/build/fruittank" <<EOF
#!/bin/sh
real="$build/fruittank"
work="$work"
EOF
cat >>"$work/run/build/fruittank" <<'EOF'
n=$(($(cat "$work/count" 2>/dev/null || echo 0) + 1))
echo "$n" >"$work/count"
windowed=1
frames=0
data=0
line="fruittank $*"
set -- "$@" --end-of-args
while [ "$1" != --end-of-args ]; do
    case "$1" in
        --headless | --dump-prefs | --help) windowed=0; set -- "$@" "$1"; shift ;;
        --frames) frames=1; f=$2; [ "$f" -gt 120 ] && f=120; set -- "$@" --frames "$f"; shift 2 ;;
        --screenshot) set -- "$@" --screenshot "$work/out/$n-$(basename "$2")"; shift 2 ;;
        --data-dir) data=1; set -- "$@" --data-dir "$work/data-$n"; shift 2 ;;
        *) set -- "$@" "$1"; shift ;;
    esac
done
shift  # --end-of-args
[ $data -eq 1 ] || set -- "$@" --data-dir "$work/data-$n"
case " $* " in *" --dump-prefs "* | *" --help "*) ;; *) [ $frames -eq 1 ] || set -- "$@" --frames 60 ;; esac
echo "== $line" >>"$work/log"
echo "   runs as: $real $*" >>"$work/log"
if [ $windowed -eq 1 ]; then
    # Window-system libraries (dbus, the OpenGL driver probed at start) leak a little
    # at exit, outside our code: leak checks stay on for headless runs only.
    opts="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
    if [ -z "${DISPLAY:-}" ]; then
        ASAN_OPTIONS="$opts" xvfb-run -a -s "-screen 0 1280x2048x24" "$real" "$@" >"$work/last" 2>&1
    else
        ASAN_OPTIONS="$opts" "$real" "$@" >"$work/last" 2>&1
    fi
else
    "$real" "$@" >"$work/last" 2>&1
fi
rc=$?
if [ $rc -ne 0 ]; then
    echo "   FAILED with exit code $rc:" >>"$work/log"
    tail -n 40 "$work/last" >>"$work/log"
    echo "$line" >>"$work/failed"
fi
exit 0  # the block goes on; the failure is recorded
EOF
chmod +x "$work/run/build/fruittank"

# Shell blocks that run the game, and no build or install step (make, apt, sqlite3).
awk -v dir="$work" '
    /^```sh$/ { inblock = 1; n++; text = ""; next }
    /^```$/ && inblock { inblock = 0; if (text ~ /\.\/build\/fruittank / && text !~ /(^|\n)[ \t]*(make|sudo|apt|sqlite3) /) print text > (dir "/block-" n ".sh"); next }
    inblock { text = text $0 "\n" }
' "$readme"
# Commands quoted inline in the text (`./build/fruittank ...`), outside the blocks.
awk '/^```/ { inblock = !inblock; next } !inblock' "$readme" |
    grep -oE '`(taskset -c [0-9,]+ )?(\./build/)?fruittank [^`]*`' | tr -d '`' | grep -v '\[' |
    sed 's#^\(taskset -c [0-9,]* \)\{0,1\}fruittank #\1./build/fruittank #' >"$work/block-inline.sh"

blocks=0
for block in "$work"/block-*.sh; do
    [ -s "$block" ] || continue
    blocks=$((blocks + 1))
    # mktemp in a block makes its folders in the scratch folder too.
    (cd "$work/run" && mkdir -p "$work/tmp" && TMPDIR="$work/tmp" sh -e "$block") >>"$work/log" 2>&1 || {
        echo "a README block failed as shell: $block" >>"$work/log"
        cat "$block" >>"$work/failed"
    }
done

count=$(cat "$work/count" 2>/dev/null || echo 0)
cat "$work/log" 2>/dev/null
if [ "$count" -eq 0 ]; then
    echo "no fruittank command found in $readme"
    exit 1
fi
echo "$count README commands run from $blocks blocks"
if [ -s "$work/failed" ]; then
    echo "failed:"
    cat "$work/failed"
    exit 1
fi
exit 0

#!/bin/sh
# Runs one bench in its smoke mode for ctest: fails when the bench exits non-zero (a
# phase did no work) or when one of the named figure lines is missing or carries no
# number. Never judges a figure's value: goals are for full runs.
# Usage: smoke_check.sh BENCH FIGURE...
bench=$1
shift
out=$("$bench" --smoke 2>&1)
rc=$?
printf '%s\n' "$out" | grep -v '^WARN  ROUTINE:'
# 77: the bench has nothing to run here (no web build); ctest counts it as skipped.
if [ "$rc" -eq 77 ]; then
    exit 77
fi
if [ "$rc" -ne 0 ]; then
    echo "SMOKE: $(basename "$bench") exited $rc"
    exit 1
fi
missing=0
for figure in "$@"; do
    if ! printf '%s\n' "$out" | grep -Eq "^$figure -?[0-9]+(\.[0-9]+)?( |$)"; then
        echo "SMOKE: $(basename "$bench") printed no figure line \"$figure N\""
        missing=1
    fi
done
exit $missing

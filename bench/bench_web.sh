#!/bin/sh
# make bench runs this as build/bench/bench_web: the web figures, on two cores.
src="$(dirname "$(readlink -f "$0")")"
root="@FT_SOURCE_DIR@"
if [ ! -d "$root/tests/web/node_modules/puppeteer-core" ]; then
  (cd "$root/tests/web" && npm ci --no-audit --no-fund --silent) || { echo "bench_web: skipped: npm ci failed"; exit 0; }
fi
exec taskset -c 0,1 node "$root/bench/bench_web.js" "$@"

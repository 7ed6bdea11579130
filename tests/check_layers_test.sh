#!/bin/sh
# The include check catches what it is there for: a forbidden edge (named by file and
# line), an edge reached through a relative include, a cycle in the allowed edges, and an
# exception left behind after its include went away. A clean tree passes.
set -u
checker="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0

tree() {  # fresh fixture: game/low may include engine/core, game/high may include both
  rm -rf "$dir/t" && mkdir -p "$dir/t/tools" "$dir/t/engine/core" "$dir/t/game/low" "$dir/t/game/high"
  cp "$checker" "$dir/t/tools/check_layers.py"
  printf 'engine/core:\ngame/low: engine/core\ngame/high: engine/core game/low\n' > "$dir/t/tools/layers.txt"
  echo '#pragma once' > "$dir/t/engine/core/base.h"
  printf '#pragma once\n#include "engine/core/base.h"\n' > "$dir/t/game/low/low.h"
  printf '#include "game/low/low.h"\n#include <vector>\n#include "missing/third_party.h"\n' > "$dir/t/game/high/high.cpp"
}

expect() {  # expect NAME STATUS PATTERN
  out=$(python3 "$dir/t/tools/check_layers.py" "$dir/t" 2>&1); status=$?
  if [ "$status" != "$2" ] || ! printf '%s\n' "$out" | grep -q -- "$3"; then
    echo "FAIL $1: status $status, wanted $2 and a line matching '$3':"; printf '%s\n' "$out"; fail=1
  fi
}

tree
expect "clean tree" 0 "every include follows"

tree
printf '#pragma once\n\n#include "game/high/high.h"\n' > "$dir/t/game/low/up.h"
touch "$dir/t/game/high/high.h"
expect "upward include" 1 'game/low/up.h:3: game/low may not include game/high'

tree
printf '#include "../high/high.h"\n' > "$dir/t/game/low/rel.cpp"
touch "$dir/t/game/high/high.h"
expect "relative upward include" 1 'game/low/rel.cpp:1: game/low may not include game/high'

tree
printf '#include "game/low/low.h"\n' > "$dir/t/engine/core/bad.cpp"
expect "engine includes game" 1 'engine/core/bad.cpp:1: engine/core may not include game/low'

tree
mkdir -p "$dir/t/game/stray" && printf '#include "game/low/low.h"\n' > "$dir/t/game/stray/s.cpp"
expect "unlisted folder" 1 'game/stray/s.cpp:1: folder game/stray is not in layers.txt'

tree
printf 'engine/core: game/high\n' > "$dir/t/tools/l" && sed 1d "$dir/t/tools/layers.txt" >> "$dir/t/tools/l" && mv "$dir/t/tools/l" "$dir/t/tools/layers.txt"
expect "cycle in the data" 1 'form a cycle'

tree
printf '#pragma once\n#include "game/high/high.h"\n' > "$dir/t/game/low/up.h"
touch "$dir/t/game/high/high.h"
echo 'except game/low/up.h -> game/high/high.h' >> "$dir/t/tools/layers.txt"
expect "listed exception" 0 "every include follows"
: > "$dir/t/game/low/up.h"
expect "stale exception" 1 'matches no include'

exit $fail

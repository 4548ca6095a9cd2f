#!/usr/bin/env bash
# Runs the include-loop check on trees made here, one case each: the exit
# code and the loop it names must be what the case expects.
set -uo pipefail
check=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

# file PATH LINE...: writes a file of the case's tree.
file() {
  local path=$tmp/tree/$1; shift
  mkdir -p "$(dirname "$path")"
  printf '%s\n' "$@" > "$path"
}

# expect NAME CODE [TEXT...]: runs the check; its exit code must be CODE and
# its output must hold every TEXT.
expect() {
  local name=$1 code=$2; shift 2
  local out rc text
  out=$(bash "$check" "$tmp/tree" 2>&1); rc=$?
  if [ "$rc" != "$code" ]; then
    echo "FAIL $name: exit $rc, expected $code"; echo "$out" | sed 's/^/  /'; failures=$((failures + 1))
  else
    for text in "$@"; do
      if ! grep -qF -- "$text" <<<"$out"; then
        echo "FAIL $name: output lacks '$text'"; echo "$out" | sed 's/^/  /'; failures=$((failures + 1))
        rm -rf "$tmp/tree"; return
      fi
    done
    echo "ok   $name"
  fi
  rm -rf "$tmp/tree"
}

# Two sources that include each other's headers.
file core/a/one.h '#pragma once'
file core/a/one.cc '#include "core/a/one.h"' '#include "core/a/two.h"'
file core/a/two.h '#pragma once'
file core/a/two.cc '#include "core/a/two.h"' '#include "core/a/one.h"'
expect "sources include each other" 1 "loop 1 (2 units)" "core/a/one" "core/a/two" "1 loop(s)"

# A loop of three through headers, across packages and lib/.
file lib/x/low.h '#pragma once' '#include "core/p/mid.h"'
file core/p/mid.h '#pragma once' '#  include "core/q/top.h"'
file core/q/top.h '#pragma once'
file core/q/top.cc '#include "core/q/top.h"' '#include "lib/x/low.h"'
expect "a loop through three headers" 1 "loop 1 (3 units)" "lib/x/low" "core/p/mid" "core/q/top" \
  'core/q/top.cc includes "lib/x/low.h"'

# Two separate loops are both reported.
file core/a/one.h '#include "core/a/two.h"'
file core/a/two.h '#include "core/a/one.h"'
file app/b/three.h '#include "app/b/four.h"'
file app/b/four.cc '#include "app/b/three.h"'
expect "two loops" 1 "2 loop(s)" "app/b/three" "app/b/four"

# Areas that include each other through units that do not: core/x/p/one
# includes a header of core/y, and core/y/q/three one of core/x. No unit
# loops, the areas do, and the includes that close it are named.
file core/x/p/one.h '#pragma once' '#include "core/y/q/two.h"'
file core/y/q/two.h '#pragma once'
file core/y/q/three.cc '#include "core/x/p/four.h"'
file core/x/p/four.h '#pragma once'
expect "areas include each other" 1 "include loops: none among 4 source units" "area loop 1 (2 areas)" \
  "core/x" "core/y" 'core/x/p/one.h includes "core/y/q/two.h"' 'core/y/q/three.cc includes "core/x/p/four.h"' \
  "1 loop(s) among areas"

# A loop of areas through a third, lib/ as one area: core/x reaches lib,
# lib reaches core/y, core/y reaches core/x.
file core/x/p/one.cc '#include "lib/l/base.h"'
file lib/l/base.h '#include "core/y/q/two.h"'
file core/y/q/two.cc '#include "core/x/p/four.h"'
file core/x/p/four.h '#pragma once'
expect "three areas in a loop" 1 "area loop 1 (3 areas)" "  lib" 'lib/l/base.h includes "core/y/q/two.h"'

# Areas stacked on each other, and packages of one area that include each
# other's headers without a unit loop, are no area loop.
file core/x/p/one.h '#include "core/x/r/two.h"'
file core/x/r/three.h '#include "core/x/p/four.h"'
file core/x/p/four.h '#include "lib/l/base.h"'
file core/y/q/top.cc '#include "core/x/p/one.h"'
file lib/l/base.h '#pragma once'
expect "stacked areas" 0 "area loops: none among 3 areas"

# A levelled tree: a unit includes its own header, a test or fuzz target
# includes what includes it back (tests are no units), system headers and
# headers outside the tree are ignored, and a diamond is no loop.
file core/a/base.h '#pragma once' '#include <vector>'
file core/a/left.h '#include "core/a/base.h"'
file core/a/right.h '#include "core/a/base.h"'
file core/a/top.h '#include "core/a/left.h"' '#include "core/a/right.h"'
file core/a/top.cc '#include "core/a/top.h"' '#include "gtest/gtest.h"'
file core/a/base_test.cc '#include "core/a/top.h"'
file core/a/base_fuzz.cc '#include "core/a/top.h"'
file core/a/base.cc '#include "core/a/base.h"' '// #include "core/a/top.h" is not an include: a comment'
expect "a levelled tree" 0 "include loops: none among 4 source units"

# A tree without lib/, core/ or app/ is an error, not a pass.
mkdir -p "$tmp/tree/other"
expect "nothing to check" 2 "no lib/, core/ or app/"

if [ "$failures" != 0 ]; then echo "$failures case(s) failed"; exit 1; fi
echo "all cases passed"

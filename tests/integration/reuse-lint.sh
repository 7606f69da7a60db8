#!/usr/bin/env bash
# Every file of the tree says under which license it is and whose it is, as
# the REUSE rules want (here through .reuse/dep5), and every license named
# has its text in LICENSES/: `reuse lint` passes.
. "$(dirname "$0")/lib.sh"

need reuse reuse
reuse --root "$src" lint >"$scratch/lint.log" 2>&1 ||
  { cat "$scratch/lint.log" >&2; fail "reuse lint found the problems above"; }
passed

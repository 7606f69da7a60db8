#!/usr/bin/env bash
# The GNU make example, built as a user builds it in a folder of their own
# with the generators on PATH, or found through pkg-config ahead of others
# on PATH:
#   make-example.sh ... <C compiler> <program to touch> [path|pkg-config]
# compiled with -isystem and warnings as errors; see check_rebuilds for what
# a second build and a touched generator must do.
. "$(dirname "$0")/lib.sh"
uses_prefix

cc=${args[0]} touched=${args[1]} route=${args[2]:-path}
need "$cc" "$cc"
need make make
with_copied_programs "$route"
examples_listing >"$scratch/examples-before"

mkdir "$scratch/out"
build_it() { make -C "$scratch/out" -f "$src/examples/make/Makefile" CC="$cc" "$make_werror" "$@"; }
quiet build_it
grep -q "^$cc .*-isystem generated .*-Wall -Wextra -Werror" "$scratch/quiet.log" ||
  { cat "$scratch/quiet.log" >&2; fail "not compiled by $cc with -isystem and strict warnings"; }
check_rebuilds "$scratch/out/generated" "$scratch/out" "$touched" "desgen-fragments generated" build_it
# A program that is not there is named; the digests taken with shasum.
fails_with "desgen: no program /nonexistent/schedgen (SCHEDGEN)" build_it SCHEDGEN=/nonexistent/schedgen
rm "$scratch/out/generated/p.inc"
quiet build_it SHA256SUM='shasum -a 256'
cmp "$scratch/out/generated/p.inc" "$build/generated/p.inc" || fail "p.inc made with shasum differs"

examples_listing | diff -u "$scratch/examples-before" - >&2 ||
  fail "the build changed the source tree's examples/ as shown"
passed

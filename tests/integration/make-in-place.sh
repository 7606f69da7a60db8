#!/usr/bin/env bash
# The GNU make example as a user runs it, in examples/make of a copy of the
# examples: it builds examples/make/consumer, which prints what it expects,
# and `make clean` leaves the folder as it was, also when a killed run left
# a staging folder (.<name>.tmp) among the fragments.
. "$(dirname "$0")/lib.sh"
uses_prefix

need make make
need cc gcc
with_copied_programs

cp -R "$src/examples" "$scratch/examples"
listing() { (cd "$scratch/examples" && find . | LC_ALL=C sort); }
listing >"$scratch/examples-before"
quiet make -C "$scratch/examples/make" "$make_werror"
prints_expected "examples/make/consumer" "$scratch/examples/make/consumer"
mkdir "$scratch/examples/make/generated/.staging.killed.tmp"
: >"$scratch/examples/make/generated/.staging.killed.tmp/p.inc"
quiet make -C "$scratch/examples/make" clean
listing | diff -u "$scratch/examples-before" - >&2 ||
  fail "make clean in examples/make left the files above"
passed

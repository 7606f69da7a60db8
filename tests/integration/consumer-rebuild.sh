#!/usr/bin/env bash
# What a second build of the example consumer does, against a copy of the
# installed package whose programs the check may touch:
#   consumer-rebuild.sh ... <CMake generator>
# A generator that writes the same bytes as before leaves every fragment
# alone, time stamp and inode, so nothing is compiled again, and the build
# after that runs nothing.  With Ninja the second build has nothing to do
# either.  A fragment deleted by hand is put back, and only it is written.
# One edited by hand is put back by the next build with the generators
# other than Ninja; Ninja compiles it as edited until a generator or the
# digests change, which write it again.
. "$(dirname "$0")/lib.sh"
uses_prefix

generator=${args[0]}
cp -a "$prefix" "$scratch/prefix"
out=$scratch/build

quiet cmake -S "$src/examples/consumer" -B "$out" -G "$generator" \
  -DCMAKE_C_FLAGS="$strict" "$werror" -DCMAKE_PREFIX_PATH="$scratch/prefix"
quiet cmake --build "$out"
prints_expected "the consumer" "$out/consumer"

if [[ $generator == Ninja ]]; then
  cmake --build "$out" -- -n | grep 'no work to do' >/dev/null || fail "a second build had work to do"
fi
before=$(fragment_files "$out/des_fragments")
rm "$out/des_fragments/key_perm.h"
quiet cmake --build "$out"
cmp "$out/des_fragments/key_perm.h" "$build/generated/key_perm.h" ||
  fail "a fragment deleted by hand was not put back whole"
[[ $(written_since "$out/des_fragments" "$before") == key_perm.h ]] ||
  fail "putting back key_perm.h wrote these fragments: $(written_since "$out/des_fragments" "$before")"

edited=$scratch/s_adj.h
{ cat "$build/generated/s_adj.h"; echo '/* edited by hand */'; } >"$edited"
# Newer than the stamp of the build before, which make compares it with,
# also where time stamps are whole seconds.
newer_stamps
cp "$edited" "$out/des_fragments/s_adj.h"
before=$(fragment_files "$out/des_fragments")
quiet cmake --build "$out"
if [[ $generator == Ninja ]]; then
  cmp "$out/des_fragments/s_adj.h" "$edited" ||
    fail "Ninja wrote a fragment edited by hand again, though its generator had not changed"
  newer_stamps
  touch "$scratch/prefix/libexec/desgen/boxgen"
  quiet cmake --build "$out"
  cmp "$out/des_fragments/s_adj.h" "$build/generated/s_adj.h" ||
    fail "touching boxgen did not put back s_adj.h, edited by hand"
  cp "$edited" "$out/des_fragments/s_adj.h"
  newer_stamps
  touch "$scratch/prefix/share/desgen/fragments.sha256"
  quiet cmake --build "$out"
fi
cmp "$out/des_fragments/s_adj.h" "$build/generated/s_adj.h" ||
  fail "a fragment edited by hand was not put back"
[[ $(written_since "$out/des_fragments" "$before") == s_adj.h ]] ||
  fail "putting back s_adj.h wrote these fragments: $(written_since "$out/des_fragments" "$before")"

before=$(fragment_files "$out/des_fragments")
newer_stamps
touch "$scratch/prefix/libexec/desgen/paritygen"
cmake --build "$out" >"$scratch/rebuild.log"
if [[ $generator == Ninja ]]; then
  grep -qx '\[[0-9/]*\] Writing the fragments of des_fragments' "$scratch/rebuild.log" ||
    { cat "$scratch/rebuild.log" >&2; fail "touching paritygen did not run desgen-fragments again"; }
fi
if grep -E 'Building|Linking' "$scratch/rebuild.log" >&2; then
  fail "an unchanged fragment made the consumer build again"
fi
[[ -z $(written_since "$out/des_fragments" "$before") ]] ||
  fail "touching paritygen wrote these fragments, unchanged: $(written_since "$out/des_fragments" "$before")"
# The build after it has nothing to do: the run set the time of its stamp,
# which is then newer than paritygen (Ninja keeps the time of the run
# itself, and would not tell).
if [[ $generator == Ninja ]]; then
  cmake --build "$out" -- -n | grep 'no work to do' >/dev/null || fail "the build after the rebuild had work to do"
fi
cmake --build "$out" >"$scratch/noop.log"
if grep -E 'Writing the fragments|Building|Linking' "$scratch/noop.log" >&2; then
  fail "the build after the rebuild ran again what the lines above show"
fi
prints_expected "the rebuilt consumer" "$out/consumer"
passed

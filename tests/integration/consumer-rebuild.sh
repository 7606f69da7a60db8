#!/usr/bin/env bash
# What a second build of the example consumer does, against a copy of the
# installed package whose programs the check may touch:
#   consumer-rebuild.sh ... <CMake generator>
# A fragment is written again when its generator changes, and only then; a
# generator that writes the same bytes as before leaves its fragment's time
# stamp alone, so nothing is compiled again.  With Ninja the next build has
# nothing to do; with the other generators, which do not see a missing
# byproduct, a fragment deleted by hand is put back.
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
  cmake --build "$out" -- -n | grep -q 'no work to do' || fail "a second build had work to do"
else
  rm "$out/des_fragments/key_perm.h"
  quiet cmake --build "$out"
  cmp "$out/des_fragments/key_perm.h" "$build/generated/key_perm.h" ||
    fail "a fragment deleted by hand was not put back whole"
fi

stamp=$(stat -c %y "$out/des_fragments/odd_parity.h")
# A file system may keep times in whole seconds only.
sleep 1
touch "$scratch/prefix/bin/paritygen"
cmake --build "$out" >"$scratch/rebuild.log"
if [[ $generator == Ninja ]]; then
  [[ $(sed -n 's/^\[[0-9/]*\] Generating //p' "$scratch/rebuild.log") == 'odd_parity.h with paritygen' ]] ||
    { cat "$scratch/rebuild.log" >&2; fail "touching paritygen wrote other fragments than odd_parity.h"; }
else
  grep -q 'Generating odd_parity.h with paritygen' "$scratch/rebuild.log" ||
    { cat "$scratch/rebuild.log" >&2; fail "touching paritygen did not write odd_parity.h again"; }
fi
if grep -E 'Building|Linking' "$scratch/rebuild.log" >&2; then
  fail "an unchanged fragment made the consumer build again"
fi
[[ $(stat -c %y "$out/des_fragments/odd_parity.h") == "$stamp" ]] ||
  fail "an unchanged fragment lost its time stamp"
if [[ $generator == Ninja ]]; then
  cmake --build "$out" -- -n | grep -q 'no work to do' || fail "the build after the rebuild had work to do"
fi
prints_expected "the rebuilt consumer" "$out/consumer"
passed

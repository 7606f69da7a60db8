#!/usr/bin/env bash
# A second build of a cross build with nothing changed has nothing to do,
# and an edited generator (its fragment's known digest changed with it)
# still reaches its fragment, and only that, in one build:
#   cross-noop.sh ... <CMake generator>
# The example consumer is cross-built for aarch64 with a copy of desgen's
# sources as a subdirectory (a nested build of the generators for this
# machine).  With Ninja the whole output of the second build is Ninja's own
# "no work to do"; with the other generators it builds, generates and links
# nothing.
. "$(dirname "$0")/lib.sh"

generator=${args[0]}
need aarch64-linux-gnu-gcc gcc-aarch64-linux-gnu
desgen=$scratch/desgen
mkdir "$desgen"
copy_source "$desgen"
out=$scratch/build

quiet cmake -S "$src/examples/consumer" -B "$out" -G "$generator" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake" -DDESGEN_SOURCE_DIR="$desgen" \
  -DCMAKE_C_FLAGS="$strict" "$werror"
quiet cmake --build "$out"

# nothing_to_do <when>: a build now does nothing.
nothing_to_do() {
  cmake --build "$out" >"$scratch/build.log" 2>&1
  if [[ $generator == Ninja ]]; then
    [[ $(cat "$scratch/build.log") == 'ninja: no work to do.' ]] ||
      { cat "$scratch/build.log" >&2; fail "the build $1 printed more than Ninja's no work to do"; }
  elif grep -E 'Bringing|Building|Linking|Generating' "$scratch/build.log" >&2; then
    fail "the build $1 did the work above"
  fi
}
nothing_to_do "after the first one"

newer_stamps
sed -i 's|odd_parity\[256\] = {|& /* edited */|' "$desgen/generators/paritygen/gen.cpp"
grep -qF '/* edited */' "$desgen/generators/paritygen/gen.cpp" || fail "paritygen's source was not edited"
# The fragment changes on purpose, so its known digest does too.
edited=$(sed 's|odd_parity\[256\] = {|& /* edited */|' "$build/generated/odd_parity.h" | sha256sum | cut -c1-64)
sed -i "s/^[0-9a-f]*  odd_parity.h\$/$edited  odd_parity.h/" "$desgen/cmake/fragments.sha256"
grep -qx "$edited  odd_parity.h" "$desgen/cmake/fragments.sha256" || fail "the digest of odd_parity.h was not changed"
before=$(fragment_files "$out/des_fragments")
quiet cmake --build "$out"
grep -qF 'odd_parity[256] = { /* edited */' "$out/des_fragments/odd_parity.h" ||
  fail "one build after paritygen's source was edited, odd_parity.h is still the old one"
[[ $(written_since "$out/des_fragments" "$before") == odd_parity.h ]] ||
  fail "the build after paritygen's source was edited wrote these fragments: $(written_since "$out/des_fragments" "$before")"
nothing_to_do "after the edit had been built"
passed

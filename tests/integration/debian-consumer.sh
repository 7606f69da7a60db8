#!/usr/bin/env bash
# The Debian package works as it is: unpacked with dpkg-deb -x into a
# scratch root, it is where the example consumer, built with CMake and
# warnings as errors, finds the desgen package, and the consumer prints what
# it expects:
#   debian-consumer.sh ... <folder of debian-package>
. "$(dirname "$0")/lib.sh"

need dpkg-deb dpkg
debs=("${args[0]}"/short/desgen_"$version"-*.deb)
[[ -f ${debs[0]} ]] || fail "no package desgen_$version-*.deb in ${args[0]}/short"
root=$scratch/root
dpkg-deb -x "${debs[0]}" "$root"

quiet cmake -S "$src/examples/consumer" -B "$scratch/build" -G Ninja \
  -DCMAKE_C_FLAGS="$strict" "$werror" -DCMAKE_PREFIX_PATH="$root/usr"
found=$(sed -n 's/^desgen_DIR:PATH=//p' "$scratch/build/CMakeCache.txt")
[[ $found == "$root/usr/share/cmake/desgen" ]] ||
  fail "the consumer found the desgen package in ${found:-no folder}, not in $root/usr/share/cmake/desgen"
quiet cmake --build "$scratch/build"
ninja -C "$scratch/build" -t commands | grep -F "$root/usr/bin/schedgen" >/dev/null ||
  fail "the consumer's build did not run the package's programs"
prints_expected "the consumer built against the package" "$scratch/build/consumer"
passed

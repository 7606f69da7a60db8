#!/usr/bin/env bash
# desgen's own build for aarch64, with no setting beyond the toolchain file:
# a nested build that cannot be made stops the configure step and names the
# setting to change, changing it is enough, and the cross build writes the
# same fragments as the native one.  Its install, into <scratch>/prefix, is
# what cross-refused tries.
. "$(dirname "$0")/lib.sh"

need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
need file file
out=$scratch/build

fails_with 'Set DESGEN_HOST_CMAKE_ARGS' \
  cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake" \
    -DDESGEN_HOST_CMAKE_ARGS=-DCMAKE_CXX_COMPILER=/nonexistent/c++
quiet cmake -S "$src" -B "$out" -DDESGEN_HOST_CMAKE_ARGS=
quiet cmake --build "$out"
file -L "$out/bin/schedgen" | grep -q 'ARM aarch64' || fail "schedgen was not built for aarch64"
diff -r "$build/generated" "$out/generated" >&2 || fail "the cross build wrote other fragments"
quiet cmake --install "$out" --prefix "$scratch/prefix"
passed

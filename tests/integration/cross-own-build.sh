#!/usr/bin/env bash
# desgen's own build for aarch64, with no setting beyond the toolchain file
# (and CC and CXX naming the cross compilers in the environment, which the
# nested build must not take):
# a nested build that cannot be made stops the configure step and names the
# setting to change, changing it is enough, and the cross build writes the
# same fragments as the native one; warnings stop the nested build where
# they stop this one, and a later change of the setting reaches the nested
# build too.  Its install, into <scratch>/prefix, is what
# cross-refused tries.
. "$(dirname "$0")/lib.sh"

need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
need file file
need clang++ clang
export CC=aarch64-linux-gnu-gcc CXX=aarch64-linux-gnu-g++
out=$scratch/build

fails_with 'Set DESGEN_HOST_CMAKE_ARGS' \
  cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake" \
    -DDESGEN_HOST_CMAKE_ARGS=-DCMAKE_CXX_COMPILER=/nonexistent/c++
quiet cmake -S "$src" -B "$out" -DDESGEN_HOST_CMAKE_ARGS= "$werror"
quiet cmake --build "$out"
file -L "$out/bin/schedgen" | grep 'ARM aarch64' >/dev/null || fail "schedgen was not built for aarch64"
diff -r "$build/generated" "$out/generated" >&2 || fail "the cross build wrote other fragments"
grep -qx 'CMAKE_COMPILE_WARNING_AS_ERROR:[A-Z]*=ON' "$out/host-tools/CMakeCache.txt" ||
  fail "warnings are not errors in the nested build: $(grep '^CMAKE_COMPILE_WARNING_AS_ERROR:' "$out/host-tools/CMakeCache.txt" || echo 'no setting')"

# Another compiler for this machine: the nested build is configured with it.
quiet cmake -S "$src" -B "$out" -DDESGEN_HOST_CMAKE_ARGS=-DCMAKE_CXX_COMPILER=clang++
grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$out/host-tools/CMakeCache.txt" ||
  fail "the nested build did not take the changed DESGEN_HOST_CMAKE_ARGS: $(grep '^CMAKE_CXX_COMPILER:' "$out/host-tools/CMakeCache.txt")"
quiet cmake --build "$out"
diff -r "$build/generated" "$out/generated" >&2 || fail "the nested build with clang++ wrote other fragments"

quiet cmake --install "$out" --prefix "$scratch/prefix"
passed

#!/usr/bin/env bash
# A package installed from a cross build, whose programs cannot run here, is
# refused when a consumer is configured against it, with the program's path
# and the fix named:
#   cross-refused.sh ... <prefix of the aarch64 install>
. "$(dirname "$0")/lib.sh"

target_prefix=${args[0]}
fails_with "desgen: the generator $target_prefix/bin/schedgen was built for another machine" \
  cmake -S "$src/examples/consumer" -B "$scratch/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake" \
    -Ddesgen_DIR="$target_prefix/share/cmake/desgen"
joined "$scratch/fails.log" | grep -qF 'Point desgen_DIR at the share/cmake/desgen folder' ||
  fail "the refusal names no fix, or not the package's folder"
passed

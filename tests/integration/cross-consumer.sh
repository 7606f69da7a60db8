#!/usr/bin/env bash
# The example consumer cross-built for aarch64 with warnings as errors and
# run under qemu, the generators running on this machine:
#   cross-consumer.sh ... subdirectory|installed
# with desgen's sources as a subdirectory (a nested build for this machine)
# or against the installed host package (desgen_DIR).
. "$(dirname "$0")/lib.sh"

route=${args[0]}
need aarch64-linux-gnu-gcc gcc-aarch64-linux-gnu
need qemu-aarch64 qemu-user
case $route in
  subdirectory) from=-DDESGEN_SOURCE_DIR=$src ;;
  installed) uses_prefix; from=-Ddesgen_DIR=$prefix/share/cmake/desgen ;;
  *) fail "no route $route" ;;
esac

quiet cmake -S "$src/examples/consumer" -B "$scratch/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake" "$from" \
  -DCMAKE_C_FLAGS="$strict"
quiet cmake --build "$scratch/build"
prints_expected "the aarch64 consumer ($route)" \
  qemu-aarch64 -L /usr/aarch64-linux-gnu "$scratch/build/consumer"
passed

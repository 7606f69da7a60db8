#!/usr/bin/env bash
# The example consumer with desgen's sources as a subdirectory, built with
# Ninja Multi-Config in its Debug and Release configurations:
#   consumer-multi-config.sh ... native|aarch64
# natively, or cross-built for aarch64 (a nested build for this machine)
# and run under qemu.  Each configuration's program prints what it expects,
# and building one again has nothing to do.
. "$(dirname "$0")/lib.sh"

machine=${args[0]}
settings=()
run=()
case $machine in
  native) ;;
  aarch64)
    need aarch64-linux-gnu-gcc gcc-aarch64-linux-gnu
    need qemu-aarch64 qemu-user
    settings+=(-DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake")
    run=(qemu-aarch64 -L /usr/aarch64-linux-gnu) ;;
  *) fail "no machine $machine" ;;
esac

out=$scratch/build
quiet cmake -S "$src/examples/consumer" -B "$out" -G "Ninja Multi-Config" \
  -DDESGEN_SOURCE_DIR="$src" -DCMAKE_C_FLAGS="$strict" "$werror" "${settings[@]}"
for config in Debug Release; do
  quiet cmake --build "$out" --config "$config"
  prints_expected "the $config consumer ($machine)" "${run[@]}" "$out/$config/consumer"
  [[ $(cmake --build "$out" --config "$config" 2>&1) == 'ninja: no work to do.' ]] ||
    fail "building the $config configuration again had work to do"
done
passed

#!/usr/bin/env bash
# The example consumer with desgen's sources as a subdirectory, built with
# Ninja Multi-Config in its Debug and Release configurations:
#   consumer-multi-config.sh ... native|aarch64
# natively, or cross-built for aarch64 (a nested build for this machine)
# and run under qemu.  Each configuration's program prints what it expects,
# and building one again has nothing to do.  Natively, desgen's own build
# with Ninja Multi-Config too: bin/<config>/desgen-fragments of each, run
# as a user runs it, finds its generators and the digests and writes the
# native build's fragments.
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
if [[ $machine == native ]]; then
  own=$scratch/own
  quiet cmake -S "$src" -B "$own" -G "Ninja Multi-Config" "$werror"
  for config in Debug Release; do
    quiet cmake --build "$own" --config "$config" --target desgen-fragments "${programs[@]}"
    quiet "$own/bin/$config/desgen-fragments" "$scratch/fragments-$config"
    for name in "${fragments[@]}"; do
      cmp -s "$scratch/fragments-$config/$name" "$build/generated/$name" ||
        fail "bin/$config/desgen-fragments wrote another $name"
    done
  done
fi
passed

#!/usr/bin/env bash
# The example consumer built as a user builds it, with warnings as errors:
#   consumer.sh ... installed|subdirectory gcc|clang|aarch64
# against the installed package or with desgen's sources as a subdirectory
# (DESGEN_SOURCE_DIR), natively with gcc or clang, or cross-built for
# aarch64 and run under qemu, the generators running on this machine (from
# the installed host package through desgen_DIR, or from the nested build
# for this machine); it must print what it expects.
. "$(dirname "$0")/lib.sh"

route=${args[0]} machine=${args[1]}
case $machine in
  aarch64)
    need aarch64-linux-gnu-gcc gcc-aarch64-linux-gnu
    need qemu-aarch64 qemu-user
    settings=(-DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake")
    run=(qemu-aarch64 -L /usr/aarch64-linux-gnu) ;;
  *)
    need "$machine" "$machine"
    settings=(-DCMAKE_C_COMPILER="$machine")
    run=() ;;
esac
case $route in
  installed)
    uses_prefix
    # A toolchain file keeps find_package in the target's sysroot: a cross
    # build names the host package's folder.
    if [[ $machine == aarch64 ]]; then
      settings+=(-Ddesgen_DIR="$(package_dir)")
    else
      settings+=(-DCMAKE_PREFIX_PATH="$prefix")
    fi ;;
  subdirectory) settings+=(-DDESGEN_SOURCE_DIR="$src") ;;
  *) fail "no route $route" ;;
esac

quiet cmake -S "$src/examples/consumer" -B "$scratch/build" -G Ninja \
  -DCMAKE_C_FLAGS="$strict" "$werror" "${settings[@]}"
quiet cmake --build "$scratch/build"
prints_expected "the consumer ($route, $machine)" "${run[@]}" "$scratch/build/consumer"
passed

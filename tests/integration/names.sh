#!/usr/bin/env bash
# The names desgen::<program> in a project's own custom commands (see
# names/CMakeLists.txt), in every route that provides them:
#   names.sh ... native|aarch64 subdirectory|host-tools|emulator|installed
# They must run a program of this machine and write the same fragments as
# the native build, in a build from scratch that has not built them yet (in
# the nested build, whose programs are made at configure time, after they
# have been removed).
# The emulator route runs the target's program through qemu and names it
# only plainly: a $<TARGET_FILE:...> path carries no emulator.
. "$(dirname "$0")/lib.sh"

machine=${args[0]} route=${args[1]}
settings=()
if [[ $machine == aarch64 ]]; then
  need aarch64-linux-gnu-gcc gcc-aarch64-linux-gnu
  settings+=(-DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake")
fi
case $route in
  subdirectory) settings+=(-DDESGEN_SOURCE_DIR="$src") ;;
  host-tools) settings+=(-DDESGEN_SOURCE_DIR="$src" -DDESGEN_HOST_TOOLS_DIR="$build/bin") ;;
  emulator)
    need qemu-aarch64 qemu-user
    settings+=(-DDESGEN_SOURCE_DIR="$src" -DDESGEN_USE_CROSSCOMPILING_EMULATOR=ON
               "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-aarch64;-L;/usr/aarch64-linux-gnu"
               -DNAMES_TARGET_FILE=OFF) ;;
  installed)
    uses_prefix
    settings+=(-Ddesgen_DIR="$(package_dir)") ;;
  *) fail "no route $route" ;;
esac

out=$scratch/build
quiet cmake -S "$src/tests/integration/names" -B "$out" -G Ninja "$werror" "${settings[@]}"
if [[ $machine/$route == aarch64/subdirectory ]]; then
  # The nested build's programs, made when the project was configured, gone
  # since: the names must bring them up to date before the commands run.
  rm "$out/desgen/host-tools/bin/mixgen" "$out/desgen/host-tools/bin/paritygen"
fi
quiet cmake --build "$out"
written=(p.inc)
[[ $route == emulator ]] || written+=(odd_parity.h)
for file in "${written[@]}"; do
  cmp "$out/$file" "$build/generated/$file" ||
    fail "$file written through desgen::<program> ($machine, $route) differs from the native one"
done
passed "${written[*]} written ($machine, $route)"

#!/usr/bin/env bash
# desgen's configure step builds a program as the generators will be built
# and runs it as they will be run; one that does not start here stops it,
# saying what the program is and how to fix the build:
#   foreign    a native build with a compiler for aarch64: a program of
#              another machine, which the system does not start (never
#              read as a script), and which, started by qemu-user as
#              binfmt_misc would, tells that it is one (status 2);
#   no-loader  a native build whose programs name a dynamic loader that is
#              not there: a program of this machine that does not start;
#   emulator   a cross build for aarch64 run through an emulator that runs
#              nothing.
. "$(dirname "$0")/lib.sh"

need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
native_fix='If the compiler builds for another machine, use a toolchain file that sets CMAKE_SYSTEM_NAME, so that desgen builds its generators for this machine too, or set DESGEN_HOST_TOOLS_DIR to a folder of generators built for this machine.'
emulator_fix='Set CMAKE_CROSSCOMPILING_EMULATOR to a command that runs programs of the target here, or turn DESGEN_USE_CROSSCOMPILING_EMULATOR off to have the generators built for this machine.'

# probe <case> <what the program is> <fix> <setting>...: configuring
# desgen's sources with the settings stops with that message.
probe() {
  local out=$scratch/$1
  fails_with "desgen: a program built here, $out/CMakeFiles/desgen_start_probe, $2, so the generators could not run during the build. $3" \
    cmake -S "$src" -B "$out" -G Ninja "${@:4}"
}

probe foreign 'does not start on this machine (Exec format error)' "$native_fix" \
  -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++
need qemu-aarch64 qemu-user
status=0
qemu-aarch64 -L /usr/aarch64-linux-gnu "$scratch/foreign/CMakeFiles/desgen_start_probe" || status=$?
((status == 2)) || fail "the aarch64 start probe run by qemu-user gave $status, not 2 (another machine's)"
probe no-loader 'does not start on this machine (not found)' \
  "$native_fix" -DCMAKE_EXE_LINKER_FLAGS=-Wl,--dynamic-linker=/nonexistent/ld.so
true=$(type -P true)
probe emulator "does not start on this machine through $true (it gave 0 where it returns 1)" \
  "$emulator_fix" -DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake" \
  -DDESGEN_USE_CROSSCOMPILING_EMULATOR=ON -DCMAKE_CROSSCOMPILING_EMULATOR="$true"
passed

#!/usr/bin/env bash
# The six generators, desgen-fragments and the support library compiled by clang-cl in MSVC
# mode for 64-bit Windows (cmake/toolchains/x86_64-pc-windows-msvc-clang-cl.cmake),
# warnings as errors: MSVC-style flags (desgen's /W4 and CMake's -WX, no
# -Wall, which clang-cl reads as -Weverything, and no --as-needed for
# lld-link), every object
# compiled, nothing linked, and the native programs named by
# DESGEN_HOST_TOOLS_DIR, so no nested build.
. "$(dirname "$0")/lib.sh"

need clang-cl-14 clang-tools-14
need lld-link-14 lld-14
need llvm-lib-14 llvm-14
need x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
out=$scratch/build

quiet cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchains/x86_64-pc-windows-msvc-clang-cl.cmake" \
  -DDESGEN_HOST_TOOLS_DIR="$build/bin" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$werror"
[[ ! -e $out/host-tools ]] || fail "a nested build was made in spite of DESGEN_HOST_TOOLS_DIR"

# Every object there is: those of the generators and of support/, the
# Windows files of the host layer among them.
objects_wanted=
objects=$(ninja -C "$out" -t targets all | sed -n 's/^\(.*\.obj\): .*/\1/p')
for name in "${programs[@]}"; do
  grep -qx "generators/CMakeFiles/$name.dir/$name/gen.cpp.obj" <<<"$objects" ||
    fail "no object of $name among: $objects"
done
for concern in files signals processes replace staging; do
  objects_wanted+=" support/CMakeFiles/desgen_host_$concern.dir/host/${concern}_windows.cpp.obj"
done
for object in $objects_wanted support/CMakeFiles/desgen_host_win32.dir/host/win32.cpp.obj \
    generators/CMakeFiles/desgen-fragments.dir/desgen-fragments/main.cpp.obj; do
  grep -qx "$object" <<<"$objects" || fail "no $object among: $objects"
done
count=$(wc -l <<<"$objects")
# shellcheck disable=SC2086  # one name each
quiet ninja -C "$out" $objects

# Whole lines: a command holds escaped quotes (-DNAME=\"value\").
commands=$(sed -n 's/^ *"command": \(".*"\),\{0,1\}$/\1/p' "$out/compile_commands.json")
(($(wc -l <<<"$commands") == count)) || fail "$count objects, but other compile commands: $commands"
# desgen's warning flags and CMake's for warnings as errors, each in its
# own place.
for flag in /W4 -WX; do
  (($(grep -c -- " $flag " <<<"$commands" || true) == count)) ||
    { echo "$commands" >&2; fail "not every object was compiled with $flag"; }
done
if grep -E -- ' -W(all|extra|pedantic|error)( |$)' <<<"$commands" >&2; then
  fail "GNU-style warning flags reached clang-cl"
fi
if grep -rl -- '--as-needed' "$out/build.ninja" >&2; then
  fail "--as-needed is passed to lld-link"
fi
passed

#!/usr/bin/env bash
# The GNU make example, built as a user builds it in a folder of their own
# with the generators on PATH, or found through pkg-config ahead of others
# on PATH:
#   make-example.sh ... <C compiler> <program to touch> [path|pkg-config]
# compiled with -isystem and warnings as errors; see check_rebuilds and
# check_listed for what a second build, a touched file and a deleted one
# must do.  A build with nothing to do starts no process but make.  A
# program that is not there is refused, naming the setting; desgen moved
# whole is found again, and so is desgen in a folder whose path holds a
# space, '#' and '$'.  With the target's pkg-config settings exported (a
# sysroot, and a PKG_CONFIG_LIBDIR whose desgen is the target's), the build
# machine's desgen runs all the same.
. "$(dirname "$0")/lib.sh"
uses_prefix

cc=${args[0]} touched=${args[1]} route=${args[2]:-path}
need "$cc" "$cc"
need make make
need strace strace
with_copied_programs "$route"
examples_listing >"$scratch/examples-before"

mkdir "$scratch/out"
build_it() { make -C "$scratch/out" -f "$src/examples/make/Makefile" CC="$cc" "$make_werror" "$@"; }
ran='--depfile=generated/fragments.d generated'
quiet build_it
grep -q "^$cc .*-isystem generated .*-Wall -Wextra -Werror" "$scratch/quiet.log" ||
  { cat "$scratch/quiet.log" >&2; fail "not compiled by $cc with -isystem and strict warnings"; }
check_rebuilds "$scratch/out/generated" "$scratch/out" "$touched" "$ran" build_it
# The files of the depfile, after its target's line, up to its empty rules.
listed() { sed -n '2,/^$/{/^$/d;s/^ //;s/ \\$//;p}' "$scratch/out/generated/fragments.d"; }
check_listed listed "$ran" build_it
rm "$scratch/out/generated/fragments.stamp"
check_runs "with the stamp deleted" "$ran" build_it
rm "$scratch/out/generated/fragments.d"
check_runs "with the depfile deleted" "$ran" build_it
[[ -e $scratch/out/generated/fragments.d ]] || fail "the build with the depfile deleted wrote none"

# make alone, its shell never started: the one execve is make's own.
strace -f -qq -e trace=execve -o "$scratch/noop.strace" \
  make -C "$scratch/out" -f "$src/examples/make/Makefile" CC="$cc" "$make_werror" >/dev/null
execs=$(grep -c 'execve(' "$scratch/noop.strace")
((execs == 1)) || { cat "$scratch/noop.strace" >&2; fail "a build with nothing to do started $((execs - 1)) processes"; }

# A program that is not there is named, once the command runs.
rm "$scratch/out/generated/fragments.stamp"
fails_with "desgen: the generator /nonexistent/schedgen is missing. Install a desgen built for this machine, or set SCHEDGEN to a generator that runs here." \
  build_it SCHEDGEN=/nonexistent/schedgen
# The digests taken with shasum, which older versions used: ignored.
rm "$scratch/out/generated/p.inc"
quiet build_it SHA256SUM='shasum -a 256'
cmp "$scratch/out/generated/p.inc" "$build/generated/p.inc" || fail "p.inc made with shasum differs"

# desgen moved whole, PATH or PKG_CONFIG_PATH following it: the build runs
# the moved command, as the files that the last run read are gone.
mkdir "$scratch/moved"
mv "$scratch/bin" "$scratch/libexec" "$scratch/share" "$scratch/moved/"
PATH=${PATH/#$scratch\/bin:/$scratch/moved/bin:}
[[ -z ${PKG_CONFIG_PATH:-} ]] || PKG_CONFIG_PATH=$scratch/moved/share/pkgconfig
check_runs "after desgen moved" "$ran" build_it
prints_expected "the consumer built after desgen moved" "$scratch/out/consumer"

# Moved again, into a folder whose path holds a space, '#' and '$', which
# the depfile names as make reads them: a build with nothing changed runs
# nothing, and a touched program there runs the command.
odd="$scratch/odd dir#\$x"
mv "$scratch/moved" "$odd"
PATH=${PATH/#$scratch\/moved\/bin:/$odd/bin:}
[[ -z ${PKG_CONFIG_PATH:-} ]] || PKG_CONFIG_PATH=$odd/share/pkgconfig
check_runs "after desgen moved to $odd" "$ran" build_it
grep -qF "$scratch/odd\\ dir\\#\$\$x/" "$scratch/out/generated/fragments.d" ||
  fail "the depfile does not name $odd as make reads it"
quiet build_it
! grep -qF -- "$ran" "$scratch/quiet.log" || fail "with desgen in $odd, a build with nothing changed ran the command"
newer_stamps
touch "$odd/libexec/desgen/$touched"
check_runs "after touching $odd/libexec/desgen/$touched" "$ran" build_it

# Back in a folder of plain name, which make takes in a variable too.
mv "$odd" "$scratch/plain"
PATH=${PATH/#$odd\/bin:/$scratch/plain/bin:}
[[ -z ${PKG_CONFIG_PATH:-} ]] || PKG_CONFIG_PATH=$scratch/plain/share/pkgconfig

# The target's settings exported, as a cross build's environment has them:
# its sysroot, and on the pkg-config route its own folder of .pc files,
# where a desgen for the target is, before which PKG_CONFIG_PATH_FOR_BUILD
# names the build machine's.  Each build in a fresh folder, where the
# command is looked for, ends within the time, as one that loops never
# does.
with_target_pkg_config aarch64-linux-gnu
mkdir "$scratch/sysroot"
target_build() {
  local out=$scratch/out-$1
  shift
  mkdir "$out"
  env PKG_CONFIG_SYSROOT_DIR="$scratch/sysroot" "$@" timeout 120 \
    make -C "$out" -f "$src/examples/make/Makefile" CC="$cc" "$make_werror"
}
if [[ $route == pkg-config ]]; then
  quiet target_build for-build PKG_CONFIG_LIBDIR="$scratch/target/pkgconfig" PKG_CONFIG_PATH= \
    PKG_CONFIG_PATH_FOR_BUILD="$PKG_CONFIG_PATH"
  # Without it, the target's desgen.pc names a command that is not here.
  fails_with "desgen: pkg-config names desgen-fragments $scratch/target/not-installed/bin/desgen-fragments, which is not there" \
    target_build target-only PKG_CONFIG_LIBDIR="$scratch/target/pkgconfig" PKG_CONFIG_PATH=
else
  quiet target_build for-build
fi
prints_expected "the consumer built with the target's settings exported" "$scratch/out-for-build/consumer"

examples_listing | diff -u "$scratch/examples-before" - >&2 ||
  fail "the build changed the source tree's examples/ as shown"
passed

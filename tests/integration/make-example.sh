#!/usr/bin/env bash
# The GNU make example, built as a user builds it in a folder of their own
# with the generators on PATH, or found through pkg-config ahead of others
# on PATH:
#   make-example.sh ... <C compiler> <program to touch> [path|pkg-config]
# compiled with -isystem and warnings as errors; see check_rebuilds for what
# a second build and a touched generator must do.  A program that is not
# there, and a path with a space, are refused, naming the setting; desgen
# moved whole is found again.
. "$(dirname "$0")/lib.sh"
uses_prefix

cc=${args[0]} touched=${args[1]} route=${args[2]:-path}
need "$cc" "$cc"
need make make
with_copied_programs "$route"
examples_listing >"$scratch/examples-before"

mkdir "$scratch/out"
build_it() { make -C "$scratch/out" -f "$src/examples/make/Makefile" CC="$cc" "$make_werror" "$@"; }
quiet build_it
grep -q "^$cc .*-isystem generated .*-Wall -Wextra -Werror" "$scratch/quiet.log" ||
  { cat "$scratch/quiet.log" >&2; fail "not compiled by $cc with -isystem and strict warnings"; }
check_rebuilds "$scratch/out/generated" "$scratch/out" "$touched" "desgen-fragments generated" build_it
# A program that is not there is named; the digests taken with shasum.
fails_with "desgen: no program /nonexistent/schedgen (SCHEDGEN)" build_it SCHEDGEN=/nonexistent/schedgen
rm "$scratch/out/generated/p.inc"
quiet build_it SHA256SUM='shasum -a 256'
cmp "$scratch/out/generated/p.inc" "$build/generated/p.inc" || fail "p.inc made with shasum differs"

# A path with a space, which make would split, is refused as one before make
# looks for the file: the command or a program named outright, and the
# command of a desgen.pc there (pkg-config writes the space as "\ "), in a
# folder that has asked pkg-config nothing yet.
ln -s "$scratch" "$scratch/with space"
spaced="$scratch/with space"
refused=', a path with a space, which make cannot name as a prerequisite'
fails_with "desgen: DESGEN_FRAGMENTS is $spaced/bin/desgen-fragments$refused" \
  build_it DESGEN_FRAGMENTS="$spaced/bin/desgen-fragments"
fails_with "desgen: SCHEDGEN is $spaced/bin/schedgen$refused" build_it SCHEDGEN="$spaced/bin/schedgen"
mkdir "$scratch/out-spaced"
fails_with "desgen: DESGEN_FRAGMENTS is $scratch/with\\ space/share/pkgconfig/../../bin/desgen-fragments$refused" \
  env PKG_CONFIG_PATH="$spaced/share/pkgconfig" \
  make -C "$scratch/out-spaced" -f "$src/examples/make/Makefile" CC="$cc"

# desgen moved whole, PATH or PKG_CONFIG_PATH following it: the build asks
# again where the command is, and runs the moved one for a missing fragment.
mkdir "$scratch/moved"
mv "$scratch/bin" "$scratch/share" "$scratch/moved/"
PATH=${PATH/#$scratch\/bin:/$scratch/moved/bin:}
[[ -z ${PKG_CONFIG_PATH:-} ]] || PKG_CONFIG_PATH=$scratch/moved/share/pkgconfig
rm "$scratch/out/generated/p.inc"
quiet build_it
prints_expected "the consumer built after desgen moved" "$scratch/out/consumer"

examples_listing | diff -u "$scratch/examples-before" - >&2 ||
  fail "the build changed the source tree's examples/ as shown"
passed

#!/usr/bin/env bash
# The Meson example, built as a user builds it, in a build folder outside
# the source tree with desgen-fragments on PATH, or found through pkg-config
# ahead of others on PATH:
#   meson-example.sh ... <C compiler> <program to touch> [path|pkg-config]
# compiled with warnings as errors and the fragments' folder as a system
# one; see check_rebuilds and check_listed for what a second build, a
# touched file and a deleted stamp must do.
. "$(dirname "$0")/lib.sh"
uses_prefix

cc=${args[0]} touched=${args[1]} route=${args[2]:-path}
need "$cc" "$cc"
need meson meson
with_copied_programs "$route"
examples_listing >"$scratch/examples-before"

out=$scratch/out
quiet env CC="$cc" meson setup "$meson_werror" "$out" "$src/examples/meson"
quiet meson compile -C "$out"
grep -q "\"command\": \"$cc .*-Wall .*-Wextra -Werror .*-isystem" "$out/compile_commands.json" ||
  { cat "$out/compile_commands.json" >&2; fail "not compiled by $cc with strict warnings and -isystem"; }
check_rebuilds "$out" "$out" "$touched" "Generating fragments" meson compile -C "$out"
# The files that Ninja read from the depfile and keeps.
listed() { ninja -C "$out" -t deps fragments.stamp | sed -n 's/^    //p'; }
check_listed listed "Generating fragments" meson compile -C "$out"
rm "$out/fragments.stamp"
check_runs "with the stamp deleted" "Generating fragments" meson compile -C "$out"
# Setup reads no program's file, so a touched program needs no new setup,
# and the build runs the command whatever PATH it has.
if grep '^build build.ninja:' "$out/build.ninja" | grep -F -e "$scratch/bin" -e "$scratch/libexec" >&2; then
  fail "setup depends on the programs' files"
fi
newer_stamps
touch "$scratch/libexec/desgen/$touched"
quiet env PATH=/usr/bin:/bin meson compile -C "$out"
if grep -i 'regenerat' "$scratch/quiet.log" >&2; then
  fail "touching $touched set the build up again"
fi
[[ $(grep -c 'Generating fragments' "$scratch/quiet.log") == 1 ]] ||
  { cat "$scratch/quiet.log" >&2; fail "with another PATH, touching $touched did not run desgen-fragments once"; }

examples_listing | diff -u "$scratch/examples-before" - >&2 ||
  fail "the build changed the source tree's examples/ as shown"
passed

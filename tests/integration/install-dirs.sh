#!/usr/bin/env bash
# desgen configured, built and installed with each row of the table of
# install folders below (CMake's GNUInstallDirs settings, relative or
# absolute), in a build folder of its own, out/build in the row's folder:
#   - configuring and building write nothing outside the build folder: not
#     beside it, not above it in the row's folder, not in the source tree;
#   - the installed desgen-fragments, run with nothing to name the six or
#     the digests, the build folder gone and programs of the six's names
#     that fail beside it (where the six's folder is not its own), writes
#     the native build's six fragments;
#   - where every folder is relative, it does so too once the installed
#     tree has moved whole to another prefix.
. "$(dirname "$0")/lib.sh"

# <row>|<settings, words for cmake>|<folder of desgen-fragments>|<folder
# of the six>, the folders relative to the prefix or absolute; an absolute
# folder is in the row's folder, @ROW@.  Each row is configured with its
# prefix, which a full path of the installed front door names.
rows=(
  "defaults||bin|libexec/desgen"
  "odd-relative|-DCMAKE_INSTALL_BINDIR=libexec/desgen-bin -DCMAKE_INSTALL_LIBEXECDIR=lib/x -DCMAKE_INSTALL_DATADIR=a/b/c|libexec/desgen-bin|lib/x/desgen"
  "bindir-is-libexec|-DCMAKE_INSTALL_BINDIR=libexec/desgen|libexec/desgen|libexec/desgen"
  "absolute-bindir|-DCMAKE_INSTALL_BINDIR=@ROW@/elsewhere/bin|@ROW@/elsewhere/bin|libexec/desgen"
  "absolute-libexecdir|-DCMAKE_INSTALL_LIBEXECDIR=@ROW@/elsewhere/libexec|bin|@ROW@/elsewhere/libexec/desgen"
  "absolute-datadir|-DCMAKE_INSTALL_DATADIR=@ROW@/elsewhere/share|bin|libexec/desgen"
)

# listing <folder> [<folder left out>]: every path below <folder> but those
# below <folder left out>, with its size and time for a file.
listing() {
  find "$1" -path "${2:-/}" -prune -o -type d -printf 'd %p\n' -o -printf '%y %p %s %T@\n' | LC_ALL=C sort
}

# writes_the_six <command> <what>: the command, run with nothing naming
# the six or the digests, writes the native build's fragments.
writes_the_six() {
  local out=$here/fragments name
  rm -rf "$out"
  env -u SCHEDGEN -u BOXGEN -u PARITYGEN -u ENTRYGEN -u TAILGEN -u MIXGEN -u DIGESTS \
    "$1" "$out" >"$here/run.log" 2>&1 ||
    { cat "$here/run.log" >&2; fail "$row: $2 failed"; }
  for name in "${fragments[@]}"; do
    cmp -s "$out/$name" "$build/generated/$name" || fail "$row: $2 wrote another $name"
  done
}

for entry in "${rows[@]}"; do
  IFS='|' read -r row words bin six <<<"$entry"
  here=$scratch/$row
  read -ra settings <<<"${words//@ROW@/$here}"
  bin=${bin//@ROW@/$here} six=${six//@ROW@/$here}
  [[ $bin == /* ]] || bin=$here/prefix/$bin
  [[ $six == /* ]] || six=$here/prefix/$six
  out=$here/out/build
  mkdir -p "$here/out"
  : >"$here/out/beside"
  listing "$here" >"$scratch/before"
  listing "$src" "$src/build*" | grep -v "^[^ ]* $src/.git\( \|/\|$\)" >"$scratch/source-before" || true
  quiet cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release "$werror" \
    -DCMAKE_INSTALL_PREFIX="$here/prefix" "${settings[@]}"
  quiet cmake --build "$out"
  listing "$here" "$out" | diff -u "$scratch/before" - >&2 ||
    fail "$row: configuring and building wrote outside $out"
  listing "$src" "$src/build*" | grep -v "^[^ ]* $src/.git\( \|/\|$\)" |
    diff -u "$scratch/source-before" - >&2 || fail "$row: configuring and building wrote into the source tree"

  quiet cmake --install "$out"
  rm -rf "$out"
  for name in desgen-fragments; do
    [[ -x $bin/$name ]] || fail "$row: no $bin/$name installed"
  done
  for name in "${programs[@]}"; do
    [[ -x $six/$name ]] || fail "$row: no $six/$name installed"
  done
  if [[ $bin != "$six" ]]; then
    for name in "${programs[@]}"; do
      printf '#!/bin/sh\necho "$0: the program beside desgen-fragments ran" >&2\nexit 1\n' >"$bin/$name"
      chmod +x "$bin/$name"
    done
  fi
  writes_the_six "$bin/desgen-fragments" "desgen-fragments"

  if [[ $entry != *@ROW@* ]]; then
    mv "$here/prefix" "$here/moved"
    writes_the_six "$here/moved/${bin#"$here/prefix/"}/desgen-fragments" "desgen-fragments of the moved tree"
  fi
done
passed "${#rows[@]} rows of install folders"

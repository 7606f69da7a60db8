#!/usr/bin/env bash
# Installs the native build into the prefix that the other checks use, as a
# user installs it, and checks that the programs, desgen-fragments, every
# manual page name and the digests of the fragments are there.
. "$(dirname "$0")/lib.sh"
uses_prefix

rm -rf "$prefix"
quiet cmake --install "$build" --prefix "$prefix"
for name in "${programs[@]}"; do
  [[ -x $prefix/bin/$name ]] || fail "$prefix/bin/$name is not installed"
  [[ -f $prefix/share/man/man1/$name.1 ]] || fail "no manual page $name.1"
done
[[ -f $prefix/share/man/man1/desgen.1 ]] || fail "no manual page desgen.1"
[[ -x $prefix/bin/desgen-fragments ]] || fail "$prefix/bin/desgen-fragments is not installed"
[[ -f $prefix/share/man/man1/desgen-fragments.1 ]] || fail "no manual page desgen-fragments.1"
[[ -f $prefix/share/desgen/fragments.sha256 ]] || fail "no digests of the fragments"
passed

#!/usr/bin/env bash
# The fragments compile as C89 and as C++: all six in one file
# (fragment-languages.c), with gcc and clang as C89 and with g++ and
# clang++ as C++98 and C++17, pedantic and with warnings as errors.  The
# folder is named with -I, not -isystem, which would hide the pedantic
# diagnostics too; only -Wmissing-braces, the tables' format, is turned off.
. "$(dirname "$0")/lib.sh"

need clang clang
need g++ g++
need clang++ clang
flags=(-pedantic $strict -Wno-missing-braces -I "$build/generated")
for compiler in gcc clang "g++ -x c++" "clang++ -x c++"; do
  case $compiler in
    *c++) standards=(c++98 c++17) ;;
    *) standards=(c89) ;;
  esac
  for standard in "${standards[@]}"; do
    # shellcheck disable=SC2086  # the compiler and its language
    quiet $compiler -std="$standard" "${flags[@]}" -o "$scratch/fragments" \
      "$src/tests/integration/fragment-languages.c"
    "$scratch/fragments" || fail "the program of $compiler -std=$standard ended with a failure"
  done
done
passed

#!/usr/bin/env bash
# The release archive unpacked in a fresh folder outside any git work tree
# (inside one, git commands would find the outer repository), where the
# README's two commands pass with no network, run the same unit tests as the
# clone the archive was made from, all passing, and write the same fragments
# as this tree's build, with the version the archive was made with; an archive made there would be a guess, as git
# tracks nothing there, and the target dist refuses:
#   archive-workflows.sh ... <folder of source-archive>
. "$(dirname "$0")/lib.sh"

made=${args[0]}
archive=$made/desgen-$version.tar.gz
[[ -f $archive ]] || fail "no archive $archive"
need git git
need unshare util-linux

unpacked=$(mktemp -d)
at_exit "rm -rf '$unpacked'"
tar -xzf "$archive" -C "$unpacked"
cd "$unpacked/desgen-$version"
if git rev-parse --git-dir >/dev/null 2>&1; then
  fail "$PWD is inside the git work tree $(git rev-parse --show-toplevel)"
fi

quiet offline cmake --workflow --preset generate
diff -r "$build/generated" build/generated >&2 || fail "the unpacked archive wrote other fragments"
said=$(build/bin/desgen-fragments --version | sed -n 1p)
[[ $said == "desgen-fragments (desgen) $version" ]] ||
  fail "the unpacked archive's desgen-fragments --version said $said, not the version $version it was made with"
quiet offline cmake --workflow --preset test
test_results "$made/clone/build/junit.xml" >"$scratch/reference"
[[ -s $scratch/reference ]] || fail "the clone's test run reported no test"
test_results build/junit.xml | diff -u "$scratch/reference" - >&2 ||
  fail "the unpacked archive's tests (+) are not the clone's (-)"
fails_with "is not a git clone of desgen" cmake --build build --target dist
passed

#!/usr/bin/env bash
# The release archive is the same bytes wherever it is made from a commit:
# `cmake --build <build> --target dist` run twice in one clone, a second
# apart, and once in a second clone made under umask 077 into a longer path,
# run in another time zone with GZIP=--rsyncable and a user's git settings
# that would change the bytes (core.autocrlf, tar.umask, an attributes file
# asking for CR LF), gives one file, and a clean clone gets no note.  With a
# new file added, and with a tracked file edited, the archive is still HEAD,
# the same bytes, and the build says so on a line of its own.  A git that
# fails midway fails the build and leaves the last archive as it was.
. "$(dirname "$0")/lib.sh"

need git git
need gzip gzip
first=$scratch/first
second=$scratch/a-second-clone-in-a-longer-path/desgen
archive=build/desgen-$version.tar.gz
quiet git clone --quiet "$src" "$first"
(
  umask 077
  quiet git clone --quiet "$src" "$second"
)
for clone in "$first" "$second"; do
  quiet cmake -S "$clone" -B "$clone/build" -G Ninja
done

# dist <clone> <copy>: makes the archive, its output in <copy>.log, and
# copies it to <copy>.
dist() {
  cmake --build "$1/build" --target dist >"$2.log" 2>&1 ||
    { cat "$2.log" >&2; fail "the target dist failed in $1"; }
  cp "$1/$archive" "$2"
}
note="desgen: desgen-$version.tar.gz holds the commit HEAD ($(git -C "$first" rev-parse HEAD)) without the uncommitted changes in"

dist "$first" "$scratch/first.tar.gz"
if grep -F -- "$note" "$scratch/first.tar.gz.log" >&2; then
  fail "a clean clone got the note above"
fi
sleep 1
dist "$first" "$scratch/again.tar.gz"
cmp "$scratch/first.tar.gz" "$scratch/again.tar.gz" >&2 || fail "two runs in one clone gave other bytes"

printf '[core]\n\tautocrlf = true\n\tattributesFile = %s\n[tar]\n\tumask = 0077\n' \
  "$scratch/attributes" >"$scratch/gitconfig"
printf '* text eol=crlf\n' >"$scratch/attributes"
(
  export GIT_CONFIG_GLOBAL=$scratch/gitconfig GZIP=--rsyncable TZ=XYZ-14
  dist "$second" "$scratch/second.tar.gz"
)
cmp "$scratch/first.tar.gz" "$scratch/second.tar.gz" >&2 || fail "two clones gave other bytes"

# noted <what>: with <what> uncommitted in the first clone, the archive is
# HEAD's, and the build says so.
noted() {
  dist "$first" "$scratch/$1.tar.gz"
  grep -qx -- "$note $first" "$scratch/$1.tar.gz.log" ||
    { cat "$scratch/$1.tar.gz.log" >&2; fail "$1: the build did not say on a line of its own: $note $first"; }
  cmp "$scratch/first.tar.gz" "$scratch/$1.tar.gz" >&2 || fail "$1: the archive took the uncommitted changes"
}
echo 'not committed' >"$first/new-file.txt"
noted untracked
rm "$first/new-file.txt"
echo "LOCAL EDIT" >>"$first/NEWS.md"
noted edited

# git archive that writes part of the archive and fails.
git=$(command -v git)
printf '#!/bin/sh\ncase " $* " in\n*" archive "*) %q "$@" | head -c 20000; exit 1 ;;\nesac\nexec %q "$@"\n' \
  "$git" "$git" >"$scratch/failing-git"
chmod +x "$scratch/failing-git"
quiet cmake -S "$first" -B "$first/build" -DGIT_EXECUTABLE="$scratch/failing-git"
fails_with "desgen: git archive | gzip -n ended with 1;0; desgen-$version.tar.gz is left as it was" \
  cmake --build "$first/build" --target dist
cmp "$scratch/first.tar.gz" "$first/$archive" >&2 || fail "a failed run changed the archive of the last one"
no_leftovers "$first/build" "a failed run"
passed

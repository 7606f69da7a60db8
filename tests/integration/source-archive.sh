#!/usr/bin/env bash
# The release archive as a packager makes it, in a clone whose build folder
# is inside the source folder and which holds a file and a folder that git
# does not track: `cmake --build build --target dist` writes
# build/desgen-<version>.tar.gz holding exactly the files that git tracks,
# with their executable bits, under desgen-<version>/, and no other folder.
# desgen's files inside another git repository, not a clone of their own,
# make no archive: the target stops rather than archive the other HEAD.
# The clone's unit tests, run with the README's second command, are what
# archive-workflows and debian-package compare with; they take the archive
# from <scratch>/desgen-<version>.tar.gz.
. "$(dirname "$0")/lib.sh"

need git git
clone=$scratch/clone
quiet git clone --quiet "$src" "$clone"
cd "$clone"
quiet cmake --workflow --preset test
echo 'not part of the release' >notes.txt
mkdir -p drafts/empty
quiet cmake --build build --target dist
archive=build/desgen-$version.tar.gz
[[ -f $archive ]] || fail "dist wrote no $archive"

# "<kind> <path>" for each file: x executable, - not, l a symbolic link.
git ls-files --format='%(objectmode) %(path)' |
  sed -e 's/^100755 /x /' -e 's/^100644 /- /' -e 's/^120000 /l /' | LC_ALL=C sort >"$scratch/tracked"
mkdir "$scratch/unpacked"
tar -xzf "$archive" -C "$scratch/unpacked"
[[ $(ls -A "$scratch/unpacked") == "desgen-$version" ]] ||
  fail "the archive holds $(ls -A "$scratch/unpacked" | tr '\n' ' ')rather than desgen-$version/ alone"
cd "$scratch/unpacked/desgen-$version"
find . ! -type d -printf '%M %P\n' |
  sed -e 's/^l[^ ]* /l /' -e 's/^-..x[^ ]* /x /' -e 's/^-[^ ]* /- /' | LC_ALL=C sort >"$scratch/archived"
diff -u "$scratch/tracked" "$scratch/archived" >&2 ||
  fail "the archive's files (+) are not the files git tracks (-)"
empty=$(find . -type d -empty)
[[ -z $empty ]] || fail "the archive holds folders with no tracked file: $empty"

outer=$scratch/outer
mkdir -p "$outer/third_party/desgen"
git -C "$clone" archive HEAD | tar -x -C "$outer/third_party/desgen"
git -C "$outer" init --quiet
git -C "$outer" add .
git -C "$outer" -c user.name=outer -c user.email=outer@example.org commit --quiet -m outer
quiet cmake -S "$outer/third_party/desgen" -B "$outer/build" -G Ninja
fails_with "desgen: desgen-$version.tar.gz is made from a git clone of desgen, and $outer/third_party/desgen is not a git clone of desgen." \
  cmake --build "$outer/build" --target dist
[[ ! -e $outer/build/desgen-$version.tar.gz ]] || fail "dist wrote an archive inside another repository"

cp "$clone/$archive" "$scratch/"
passed

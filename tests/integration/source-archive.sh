#!/usr/bin/env bash
# The release archive as a packager makes it, in a clone whose build folder
# is inside the source folder and which holds a file and a folder that git
# does not track: `cmake --build build --target dist` writes
# build/desgen-<version>.tar.gz holding exactly the files that git tracks,
# with their executable bits, under desgen-<version>/, and no other folder;
# between releases <version> is <number>+git<YYYYMMDD>.<hash> of HEAD.
# desgen's files inside another git repository, not a clone of their own,
# make no archive: the target stops rather than archive the other HEAD;
# their version is the archive's, from the commit git archive wrote in, or
# <number>+unknown with the file as committed.  A commit that makes a
# release is of its number; a package build of another version, and a
# NEWS.md whose top section names another number, stop the configure step.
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
# Between releases the name says so, with the commit's day and hash.
base=${version%%+*}
if [[ $(grep -m 1 '^## ' NEWS.md) == '## Unreleased' ]]; then
  name=desgen-$base+git$(TZ=UTC0 git log -1 --date=format-local:%Y%m%d --format=%cd).$(git rev-parse HEAD | cut -c1-7).tar.gz
  [[ $archive == "build/$name" ]] || fail "a tree between releases made $archive, not build/$name"
fi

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
# pc_version <build>: the Version of the build's desgen.pc.
pc_version() {
  sed -n 's/^Version: //p' "$1/desgen.pc"
}
# The archive's files name their commit there, not the other repository's,
# and with the file as committed the version says it is unknown.
[[ $(pc_version "$outer/build") == "$version" ]] ||
  fail "the archive's files inside another repository are of version $(pc_version "$outer/build"), not $version"
git -C "$clone" show HEAD:cmake/desgenCommit.txt >"$outer/third_party/desgen/cmake/desgenCommit.txt"
quiet cmake "$outer/build"
[[ $(pc_version "$outer/build") == "$base+unknown" ]] ||
  fail "a tree that names no commit is of version $(pc_version "$outer/build"), not $base+unknown"

# A release: the commit whose NEWS.md starts with the section of the
# version that project() states is that version, in the archive's name
# too; a package build of another version, and a NEWS.md whose top section
# names another, stop the configure step.
cd "$clone"
next=${base%.*}.$((${base##*.} + 1))
sed -i "s/^project(desgen VERSION $base /project(desgen VERSION $next /" CMakeLists.txt
sed -i "0,/^## Unreleased\$/s//## $next (2030-01-02)/" NEWS.md
git -c user.name=release -c user.email=release@example.org commit --quiet -am "Release $next"
quiet cmake -S . -B "$scratch/release" -G Ninja
quiet cmake --build "$scratch/release" --target dist
[[ -f $scratch/release/desgen-$next.tar.gz ]] || fail "the release $next made no desgen-$next.tar.gz"
[[ $(pc_version "$scratch/release") == "$next" ]] ||
  fail "the release $next is of version $(pc_version "$scratch/release")"
fails_with "desgen: the package is of version $base, and this tree's version is $next" \
  cmake "$scratch/release" -DDESGEN_EXPECTED_VERSION="$base"
sed -i "s/^## $next (2030-01-02)\$/## 9.9.9 (2030-01-02)/" NEWS.md
fails_with "desgen: NEWS.md's top section is that of 9.9.9, and CMakeLists.txt's project() states $next" \
  cmake -S . -B "$scratch/mismatch"

cp "$clone/$archive" "$scratch/"
passed

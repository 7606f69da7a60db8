#!/usr/bin/env bash
# The Debian package as a distribution builds it from the release archive:
# the archive as desgen_<version>.orig.tar.gz, unpacked beside it, with the
# tree's packaging/debian copied in as debian/ and `debian/rules snapshot`
# run there, built twice, in two folders whose paths differ in length, with
# umask 022 and 002 and other time zones and locales:
#   debian-package.sh ... <folder of source-archive>
# - `dpkg-buildpackage -us -uc -b` passes with no network, in the first
#   build dh_auto_test running all of the clone's unit tests and no check of
#   real builds (the second is told not to check, as a distribution's build
#   may be: DEB_BUILD_OPTIONS=nocheck), with
#   only the programs on PATH that a build daemon has: those of the
#   essential packages, build-essential and the Build-Depends, each with
#   what it depends on, so that a test whose tool the package does not
#   build-depend on is skipped, and fails the check;
# - every warning is on and none stops the build: the compile lines, which
#   dh_auto_build shows, carry desgen's warning flags and no -Werror (the
#   distribution's own -Werror=<warning> may stay);
# - both builds give the same packages, byte for byte, with the unit tests
#   and without, of the tree's version <version>-1 (between releases the
#   entry that debian/rules snapshot adds, once);
# - the package holds autoconf's macro in usr/share/aclocal;
# - the package holds README.md and, in docs/ beside it, the user pages of
#   docs/ (all but testing.md and releasing.md), uncompressed, and no other
#   page, and each relative link of those pages leads to a file it holds;
# - lintian, info tags included (-I), finds nothing in the packages and the
#   .changes but what an override in packaging/debian allows.
# The first build's packages stay in <scratch>/short for debian-consumer.
. "$(dirname "$0")/lib.sh"

made=${args[0]}
archive=$made/desgen-$version.tar.gz
[[ -f $archive ]] || fail "no archive $archive"
need dpkg-buildpackage dpkg-dev
need dh debhelper
need lintian lintian
need unshare util-linux

# The programs that a build daemon would have, for the builds' PATH: those
# of the essential packages, build-essential and the Build-Depends.
mkdir "$scratch/control"
tar -xzf "$archive" -C "$scratch/control" "desgen-$version/packaging/debian/control"
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z]/{/^Build-Depends:/s/^[^:]*://;/^[A-Z#]/d;p}' \
  "$scratch/control/desgen-$version/packaging/debian/control" | relation_names)
daemon_bin=$scratch/daemon-bin
packages_bin "$daemon_bin" build-essential $build_depends

# The check's processors: all but one for the first build, which builds
# and runs the unit tests; one for the second, which builds only the
# programs, and then for lintian.
processors=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

# build_package <folder> <jobs> <umask> <TZ> <locale> [<build option>]: in
# the background, its output in <folder>.log.
build_package() {
  local dir=$1
  mkdir -p "$dir"
  (
    umask "$3"
    export TZ=$4 LC_ALL=$5
    [[ -z ${6:-} ]] || export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} $6"
    cd "$dir"
    cp "$archive" "desgen_$version.orig.tar.gz"
    tar -xzf "desgen_$version.orig.tar.gz"
    cp -R "desgen-$version/packaging/debian" "desgen-$version/debian"
    cd "desgen-$version"
    debian/rules snapshot
    offline env PATH="$daemon_bin" dpkg-buildpackage -us -uc -b -j"$2"
  ) >"$dir.log" 2>&1 &
  pid[$dir]=$!
}
package_built() {
  wait "${pid[$1]}" || { tail -n 60 "$1.log" >&2; fail "dpkg-buildpackage failed in $1 (log: $1.log)"; }
}

short=$scratch/short
long=$scratch/a-folder-with-a-much-longer-name/for-the-second-build
dirs=("$short" "$long")
declare -A pid=()
at_exit stop_jobs
build_package "$short" $((processors > 1 ? processors - 1 : 1)) 022 UTC0 C.UTF-8
build_package "$long" 1 002 XYZ-14 C nocheck
# lintian reads the second build's packages, the same bytes as the first's
# (compared below), while the first still builds.  A tag that the package
# has for a reason needs an override in packaging/debian, with a comment
# that gives the reason; every other tag fails the check.
package_built "$long"
lintian -I --fail-on error,warning,info \
  "$long"/*.deb "$long"/*.changes >"$scratch/lintian.log" 2>&1 &
lintian=$!
package_built "$short"

reference=$(grep -c '<testcase ' "$made/clone/build/junit.xml" || true)
for dir in "$short"; do
  ran=$(sed -n '/dh_auto_test/,$ s/.*tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$dir.log")
  [[ $ran == "$reference" ]] ||
    fail "dh_auto_test in $dir ran ${ran:-no} tests, not the $reference unit tests (log: $dir.log)"
  # CTest counts a skipped test among the passed ones and lists it apart.
  skipped=$(sed -n '/dh_auto_test/,$ s/^\t[0-9]* - \(.*\) (Skipped)$/\1/p' "$dir.log" | tr '\n' ' ')
  if [[ -n $skipped ]] || sed -n '/dh_auto_test/,$p' "$dir.log" | grep 'The following tests did not run' >/dev/null; then
    fail "dh_auto_test in $dir skipped tests: ${skipped:-see} (log: $dir.log)"
  fi
done

for dir in "${dirs[@]}"; do
  grep -q -- ' -Wall -Wextra -Wpedantic ' "$dir.log" ||
    fail "no compile line in $dir.log carries desgen's warning flags"
  if grep -E -- '(^| )-Werror( |$)' "$dir.log" >"$scratch/werror.log"; then
    fail "$(wc -l <"$scratch/werror.log") lines of $dir.log give -Werror (see $scratch/werror.log)"
  fi
done

# The package is of the tree's version: between releases the entry that
# debian/rules snapshot added, which a second run leaves as it is.
tree=$short/desgen-$version
[[ $(dpkg-parsechangelog -l "$tree/debian/changelog" -SVersion) == "$version-1" ]] ||
  fail "the changelog's top entry is of $(dpkg-parsechangelog -l "$tree/debian/changelog" -SVersion), not $version-1"
cp "$tree/debian/changelog" "$scratch/changelog"
(cd "$tree" && debian/rules snapshot)
cmp "$scratch/changelog" "$tree/debian/changelog" >&2 || fail "a second debian/rules snapshot changed the changelog"

packages=$(cd "$short" && ls ./*.deb)
[[ $(cd "$long" && ls ./*.deb) == "$packages" ]] || fail "the two builds made other packages"
for deb in $packages; do
  cmp "$short/$deb" "$long/$deb" >&2 || fail "$deb differs between the two builds"
done

# The documentation: README.md, and beside it in docs/ the user pages,
# every page but the developers' testing.md and releasing.md, uncompressed;
# every relative link of an installed page leads to a file of the package.
debs=("$short/desgen_$version"-*.deb)
unpacked=$scratch/unpacked
dpkg-deb -x "${debs[0]}" "$unpacked"
[[ -f $unpacked/usr/share/aclocal/desgen.m4 ]] || fail "the package holds no /usr/share/aclocal/desgen.m4"
doc=$unpacked/usr/share/doc/desgen
(cd "$short/desgen-$version" && printf '%s\n' README.md docs/*.md) |
  grep -Fvx -e docs/testing.md -e docs/releasing.md | LC_ALL=C sort >"$scratch/user-pages"
(cd "$doc" && find . -name '*.md' -printf '%P\n') | LC_ALL=C sort >"$scratch/installed-pages"
diff -u "$scratch/user-pages" "$scratch/installed-pages" >&2 ||
  fail "the package's pages in /usr/share/doc/desgen (+) are not the user pages (-)"
# "<page> <target>" for each link outside a code block that names no
# scheme, its #anchor dropped.
while read -r page; do
  awk -v page="$page" '
    /^```/ { fenced = !fenced; next }
    !fenced {
      while (match($0, /\]\([^)]*\)/)) {
        target = substr($0, RSTART + 2, RLENGTH - 3)
        $0 = substr($0, RSTART + RLENGTH)
        sub(/#.*/, "", target)
        if (target != "" && target !~ /^[a-z]+:/) print page, target
      }
    }' "$doc/$page"
done <"$scratch/installed-pages" >"$scratch/links"
[[ -s $scratch/links ]] || fail "found no links between the installed pages"
broken=()
while read -r page target; do
  [[ -e $doc/$(dirname "$page")/$target ]] || broken+=("$page: $target")
done <"$scratch/links"
((${#broken[@]} == 0)) || fail "installed pages link to files the package does not hold: ${broken[*]}"

if ! wait "$lintian"; then
  cat "$scratch/lintian.log" >&2
  fail "lintian reports the tags above"
fi
passed

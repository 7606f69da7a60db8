#!/usr/bin/env bash
# The package's autopkgtest, debian/tests/control, run against the built
# Debian package as autopkgtest runs it where the package and each test's
# Depends are installed, but with the package unpacked by dpkg-deb -x into
# a scratch root rather than installed into this machine's /usr:
#   debian-consumer.sh ... <folder of debian-package>
# Each test, the script debian/tests/<name> of the package's source tree,
# runs unchanged from that tree, with AUTOPKGTEST_TMP and HOME folders of
# its own, CMAKE_PREFIX_PATH, PKG_CONFIG_PATH and PATH pointing into the
# root, and on PATH beside the package's programs only those of the
# essential packages and the test's Depends, with what they depend on.  A
# test passes with status 0, nothing on standard error unless it allows it,
# and the source tree left as it was; the consumer test's CMake route found
# the CMake package in the root and ran its desgen-fragments, and its make
# route ran the desgen-fragments that the root's desgen.pc names.
. "$(dirname "$0")/lib.sh"

need dpkg-deb dpkg
need dpkg-query dpkg
need pkg-config pkgconf
made=${args[0]}
debs=("$made"/short/desgen_"$version"-*.deb)
[[ -f ${debs[0]} ]] || fail "no package desgen_$version-*.deb in $made/short"
tree=$made/short/desgen-$version
[[ -f $tree/debian/tests/control ]] || fail "the package's source tree $tree has no debian/tests/control"
root=$scratch/root
dpkg-deb -x "${debs[0]}" "$root"

# "<tests>\t<depends>\t<restrictions>" for each paragraph of the control
# file, continuation lines joined; a field this check does not carry out
# fails it.
awk -v RS= -F '\n' '
  {
    tests = ""; depends = ""; restrictions = ""; field = ""
    for (i = 1; i <= NF; i++) {
      line = $i
      if (line ~ /^#/) continue
      if (line ~ /^[ \t]/) { value = line }
      else {
        field = tolower(line); sub(/:.*/, "", field)
        value = line; sub(/^[^:]*:/, "", value)
      }
      if (field == "tests") tests = tests " " value
      else if (field == "depends") depends = depends " " value
      else if (field == "restrictions") restrictions = restrictions " " value
      else { printf "unknown field %s\n", field > "/dev/stderr"; exit 2 }
    }
    if (tests != "") printf "%s\t%s\t%s\n", tests, depends, restrictions
  }' "$tree/debian/tests/control" >"$scratch/paragraphs" ||
  fail "debian/tests/control has a field that this check does not run (see above)"
[[ -s $scratch/paragraphs ]] || fail "debian/tests/control names no test"

tree_listing() {
  find "$tree" -printf '%M %s %T@ %P\n' | LC_ALL=C sort -k4
}
ran=()
n=0
while IFS=$'\t' read -r tests depends restrictions; do
  n=$((n + 1))
  allow_stderr=''
  for restriction in $(tr ',' ' ' <<<"$restrictions"); do
    case $restriction in
      allow-stderr) allow_stderr=1 ;;
      *) fail "debian/tests/control asks for the restriction $restriction, which this check does not give" ;;
    esac
  done
  # The Depends other than the package itself ("@" is all of the source's).
  names=()
  for name in $(relation_names <<<"$depends"); do
    case $name in
      desgen | @) ;;
      @*) fail "debian/tests/control depends on $name, which this check does not install" ;;
      *)
        dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null | grep -q '^ii' ||
          skip "$name is missing (Debian package $name), which debian/tests/control depends on"
        names+=("$name") ;;
    esac
  done
  bin=$scratch/bin-$n
  packages_bin "$bin" "${names[@]}"
  for name in $(tr ',' ' ' <<<"$tests"); do
    test=$tree/debian/tests/$name
    [[ -x $test ]] || fail "debian/tests/$name is not an executable file"
    tmp=$scratch/$name
    mkdir -p "$tmp/tmp" "$tmp/home"
    tree_listing >"$scratch/tree-before"
    if ! (cd "$tree" && env HOME="$tmp/home" AUTOPKGTEST_TMP="$tmp/tmp" \
        CMAKE_PREFIX_PATH="$root/usr" PKG_CONFIG_PATH="$root/usr/share/pkgconfig" \
        PATH="$root/usr/bin:$bin" "$test") >"$tmp/stdout" 2>"$tmp/stderr"; then
      cat "$tmp/stdout" "$tmp/stderr" >&2
      fail "the autopkgtest $name failed"
    fi
    if [[ -z $allow_stderr && -s $tmp/stderr ]]; then
      cat "$tmp/stderr" >&2
      fail "the autopkgtest $name wrote to standard error, which it does not allow"
    fi
    tree_listing | diff -u "$scratch/tree-before" - >&2 || fail "the autopkgtest $name changed the source tree"
    ran+=("$name")
  done
done <"$scratch/paragraphs"

# The consumer's builds took the package's desgen.
[[ " ${ran[*]} " == *' consumer '* ]] || fail "debian/tests/control has no test consumer"
tmp=$scratch/consumer/tmp
found=$(sed -n 's/^desgen_DIR:PATH=//p' "$tmp/cmake/CMakeCache.txt")
[[ $found == "$root/usr/share/cmake/desgen" ]] ||
  fail "the CMake route found the desgen package in ${found:-no folder}, not in $root/usr/share/cmake/desgen"
grep -rlF -- "$root/usr/bin/desgen-fragments" "$tmp/cmake/CMakeFiles" >/dev/null ||
  fail "the CMake route's build did not run the package's desgen-fragments"
# The command that the make route ran, first in its depfile, as the root's
# desgen.pc names it.
from=$(sed -n '2s/^ \(.*\) \\$/\1/p' "$tmp/make/generated/fragments.d")
named=$(PKG_CONFIG_PATH=$root/usr/share/pkgconfig PKG_CONFIG_LIBDIR= pkg-config --variable=fragments desgen)
[[ -n $named && $from == "$named" ]] ||
  fail "the make route ran ${from:-no desgen-fragments}, not the one of $root/usr/share/pkgconfig/desgen.pc, $named"
passed "${ran[*]}"

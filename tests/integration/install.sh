#!/usr/bin/env bash
# Installs the native build into the prefix that the other checks use, as a
# user installs it, and checks that desgen-fragments is in bin/, alone, the
# six in libexec/desgen/, and every manual page name, the digests of the
# fragments and autoconf's macro are there, and that desgen-fragments and
# desgen.pc give the tree's version and the CMake package its number.  Under
# umask 077 too, every folder the install makes, the prefix and the folders
# above it among them, is rwxr-xr-x and every file rw-r--r-- or rwxr-xr-x:
# into a fresh prefix, into one whose prefix and share/ exist already (which
# keep their modes) and into a DESTDIR.
. "$(dirname "$0")/lib.sh"
uses_prefix

rm -rf "$prefix"
quiet cmake --install "$build" --prefix "$prefix"
for name in "${programs[@]}"; do
  [[ -x $prefix/libexec/desgen/$name ]] || fail "$prefix/libexec/desgen/$name is not installed"
  [[ -f $prefix/share/man/man7/$name.7 ]] || fail "no manual page $name.7"
done
[[ -f $prefix/share/man/man7/desgen.7 ]] || fail "no manual page desgen.7"
[[ $(ls "$prefix/bin") == desgen-fragments && -x $prefix/bin/desgen-fragments ]] ||
  fail "$prefix/bin holds $(ls "$prefix/bin" | tr '\n' ' '), not desgen-fragments alone"
[[ -f $prefix/share/man/man1/desgen-fragments.1 ]] || fail "no manual page desgen-fragments.1"
[[ -f $prefix/share/desgen/fragments.sha256 ]] || fail "no digests of the fragments"
cmp -s "$src/cmake/desgen.m4" "$prefix/share/aclocal/desgen.m4" || fail "no $prefix/share/aclocal/desgen.m4 as in the sources"
# The tree's version, in desgen-fragments and desgen.pc; the CMake
# package's is its number, which find_package compares.
said=$("$prefix/bin/desgen-fragments" --version | sed -n 1p)
[[ $said == "desgen-fragments (desgen) $version" ]] || fail "desgen-fragments --version said $said, not $version"
pc=$(sed -n 's/^Version: //p' "$prefix/share/pkgconfig/desgen.pc")
[[ $pc == "$version" ]] || fail "desgen.pc is of version $pc, not $version"
grep -Fx "set(PACKAGE_VERSION \"${version%%+*}\")" "$prefix/share/cmake/desgen/desgenConfigVersion.cmake" >/dev/null ||
  fail "the CMake package's version is not ${version%%+*}"

# installs_under_umask_077 <case> <folder> <command>...: runs the command,
# which installs into somewhere below <folder>, under umask 077; <folder>
# holds only what the case made.  Every folder below <folder> that the install made is
# rwxr-xr-x, every file rw-r--r-- or rwxr-xr-x (a manual page's name may be
# a symbolic link), and every folder that was there keeps its mode.
installs_under_umask_077() {
  local case=$1 top=$2 path type mode was bad=()
  shift 2
  declare -A before=()
  while read -r path mode; do
    before[$path]=$mode
  done < <(cd "$top" && find . -printf '%p %M\n')
  (
    umask 077
    quiet "$@"
  )
  [[ -n $(cd "$top" && find . -path '*/libexec/desgen/schedgen' -type f) ]] || fail "$case: no schedgen installed below $top"
  while read -r path type mode; do
    was=${before[$path]:-}
    if [[ -n $was ]]; then
      [[ $mode == "$was" ]] || bad+=("$path (there before as $was) $mode")
    else
      case $type:$mode in
        d:drwxr-xr-x | f:-rw-r--r-- | f:-rwxr-xr-x | l:*) ;;
        *) bad+=("$path $mode") ;;
      esac
    fi
  done < <(cd "$top" && find . -printf '%p %y %M\n')
  ((${#bad[@]} == 0)) || fail "$case: installed under umask 077 with other modes: ${bad[*]}"
}

# A prefix whose folder and the one above it do not exist yet.
mkdir "$scratch/fresh"
installs_under_umask_077 fresh "$scratch/fresh" \
  cmake --install "$build" --prefix "$scratch/fresh/above/prefix"
# A prefix with a share/ of its own, neither rwxr-xr-x.
mkdir -p "$scratch/existing/prefix/share"
chmod 0700 "$scratch/existing/prefix"
chmod 0750 "$scratch/existing/prefix/share"
installs_under_umask_077 existing "$scratch/existing" \
  cmake --install "$build" --prefix "$scratch/existing/prefix"
# A staged install into a DESTDIR that does not exist yet.
mkdir "$scratch/staged"
installs_under_umask_077 destdir "$scratch/staged" \
  env DESTDIR="$scratch/staged/destdir" cmake --install "$build" --prefix /opt/desgen
passed

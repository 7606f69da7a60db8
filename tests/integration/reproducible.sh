#!/usr/bin/env bash
# The same sources install the same tree wherever and however they are
# built, in every build type:
#   reproducible.sh ... native|windows
# Two clones at paths of different lengths, one built in a folder inside it
# and one in a folder outside, with umask 022 and 002, other time zones and
# locales, each installed with cmake --install into the same prefix, give
# identical trees: every file's bytes and mode, every symbolic link's target.
# The folders of the install are rwxr-xr-x.  In the native RelWithDebInfo
# build, gdb finds the sources with the `directory` line of docs/install.md.
. "$(dirname "$0")/lib.sh"

host=${args[0]}
need git git
case $host in
  native) toolchain=() ;;
  windows)
    need x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
    toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake) ;;
  *) fail "no host $host" ;;
esac

short=$scratch/a
long=$scratch/a-folder-with-a-much-longer-name/b
prefix=$scratch/prefix

# in_setting <first|second> <command>...: the command with the umask, time
# zone and locale of the first or the second build.
in_setting() {
  local which=$1
  shift
  (
    if [[ $which == first ]]; then
      umask 022
      export TZ=UTC0 LC_ALL=C.UTF-8
    else
      umask 002
      export TZ=XYZ-14 LC_ALL=C
    fi
    "$@"
  )
}
in_setting first quiet git clone --quiet "$src" "$short"
in_setting second quiet git clone --quiet "$src" "$long"

types=(Release RelWithDebInfo Debug)

# build_trees <first|second> <clone> <build folders> <type>...: the clone
# configured and built in each build type in turn, in <build
# folders>-<type>, in the background with half the check's processors: the
# two settings' builds run side by side.  Their output is in
# <scratch>/<first|second>-builds.log.
build_trees() {
  local which=$1 clone=$2 out=$3 type
  shift 3
  (
    cd "$clone"
    export CMAKE_BUILD_PARALLEL_LEVEL=$(((${CMAKE_BUILD_PARALLEL_LEVEL:-2} + 1) / 2))
    for type; do
      in_setting "$which" cmake -S . -B "$out-$type" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$werror" "${toolchain[@]}"
      in_setting "$which" cmake --build "$out-$type"
    done
  ) >"$scratch/$which-builds.log" 2>&1 &
  builder[$which]=$!
}
declare -A builder=()
at_exit stop_jobs
# The second takes the types in another order, so that no type is built by
# both at once: a build's time kept in a file differs, in any time zone.
build_trees first "$short" "$short/build" "${types[@]}"
build_trees second "$long" "$scratch/b-build" "${types[@]:1}" "${types[0]}"
for which in first second; do
  wait "${builder[$which]}" ||
    { tail -n 40 "$scratch/$which-builds.log" >&2; fail "the $which setting's builds failed (log: $scratch/$which-builds.log)"; }
done

# install_tree <first|second> <build folder>: installed into the prefix
# alone.
install_tree() {
  rm -rf "$prefix"
  in_setting "$1" quiet cmake --install "$2" --prefix "$prefix"
}

# listing: every path of the prefix with its type and mode, and a file's
# checksum or a link's target.
listing() {
  local path
  cd "$prefix"
  find . | LC_ALL=C sort | while IFS= read -r path; do
    if [[ -L $path ]]; then
      printf '%s link -> %s\n' "$path" "$(readlink "$path")"
    elif [[ -d $path ]]; then
      printf '%s folder %s\n' "$path" "$(stat -c %A "$path")"
    else
      printf '%s file %s %s\n' "$path" "$(stat -c %A "$path")" "$(sha256sum <"$path" | cut -d' ' -f1)"
    fi
  done
}

for type in "${types[@]}"; do
  install_tree first "$short/build-$type"
  listing >"$scratch/first-$type"
  install_tree second "$scratch/b-build-$type"
  listing >"$scratch/second-$type"
  diff -u "$scratch/first-$type" "$scratch/second-$type" >&2 ||
    fail "$host $type: the two installed trees differ as shown"
  grep -F ' folder ' "$scratch/second-$type" | grep -v ' drwxr-xr-x$' >&2 &&
    fail "$host $type: the folders above were installed without rwxr-xr-x"
  grep -qF './libexec/desgen/schedgen' "$scratch/second-$type" || fail "$host $type: no programs installed"

  if [[ $host == native && $type == RelWithDebInfo ]]; then
    need gdb gdb
    cd "$scratch"
    gdb -batch -ex "directory $long" -ex 'list main' -ex 'info source' "$prefix/libexec/desgen/schedgen" \
      >"$scratch/gdb.log" 2>&1 || true
    located=$(sed -n 's/^Located in //p' "$scratch/gdb.log")
    [[ $located == "$long"/* && -f $located ]] ||
      { cat "$scratch/gdb.log" >&2; fail "gdb did not find the source of main in $long"; }
  fi
done
passed

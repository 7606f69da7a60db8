#!/usr/bin/env bash
# A DES library that installs and exports its target, the fragments attached
# with desgen_add_fragments(des_fragments TARGET des) (see library/), and a
# project that uses it:
#   library.sh ... installed|subdirectory
# The library configures, builds and installs against a copy of the
# installed desgen, or with desgen's sources as a subdirectory; nothing it
# installs names desgen or the fragments.  The copy of desgen is gone when
# the second project (library/user/) finds the library with find_package(des),
# where desgen cannot be found at all; it runs no generator, links the
# library and prints what the example consumer expects.
. "$(dirname "$0")/lib.sh"

route=${args[0]}
case $route in
  installed)
    uses_prefix
    cp -a "$prefix" "$scratch/desgen"
    from=(-DCMAKE_PREFIX_PATH="$scratch/desgen") ;;
  subdirectory) from=(-DDESGEN_SOURCE_DIR="$src") ;;
  *) fail "no route $route" ;;
esac

library=$src/tests/integration/library
installed=$scratch/des
quiet cmake -S "$library" -B "$scratch/library" -G Ninja -DCMAKE_C_FLAGS="$strict" "$werror" "${from[@]}"
quiet cmake --build "$scratch/library"
quiet cmake --install "$scratch/library" --prefix "$installed"
rm -rf "$scratch/desgen"
if grep -rn -e desgen -e des_fragments "$installed/lib/cmake" "$installed/include" >&2; then
  fail "the installed library names desgen or its fragments"
fi

user=$scratch/user
quiet cmake -S "$library/user" -B "$user" -G Ninja -DCMAKE_C_FLAGS="$strict" "$werror" \
  -DCMAKE_PREFIX_PATH="$installed" -DCMAKE_DISABLE_FIND_PACKAGE_desgen=ON
quiet cmake --build "$user"
made=$(find "$user" -name key_perm.h)
[[ -z $made ]] || fail "the library's user wrote fragments: $made"
prints_expected "the library's user ($route)" "$user/des_user"
passed

#!/usr/bin/env bash
# The autotools example as a user builds it, in a copy of the examples (for
# autoreconf writes into the source folder):
# - autoreconf -fi, ./configure, make: the programs come from pkg-config
#   ahead of others on PATH, the fragments' folder is a system one, warnings
#   are errors, and the consumer prints what it expects; see check_rebuilds
#   for what a second build and a touched generator must do;
# - make distcheck, with the programs on PATH only;
# - ./configure --host=aarch64-linux-gnu in a folder of its own, where a
#   target pkg-config knows a desgen for the target: the programs still come
#   from the build machine's pkg-config, and the consumer prints what it
#   expects under qemu.
. "$(dirname "$0")/lib.sh"
uses_prefix

need autoreconf autoconf
need automake automake
need pkg-config pkgconf
need make make
need gcc gcc
need aarch64-linux-gnu-gcc gcc-aarch64-linux-gnu
need qemu-aarch64 qemu-user
with_copied_programs pkg-config
cp -R "$src/examples" "$scratch/examples"
dir=$scratch/examples/autotools
[[ -L $dir/main.c && -f $dir/main.c ]] || fail "examples/autotools/main.c is not a link to the consumer's"
cd "$dir"

quiet autoreconf -fi "$autoreconf_werror"
# In the environment, so that the configure steps of make distcheck take
# them too.
export CFLAGS=$autotools_cflags
quiet ./configure
quiet make
grep -q '^gcc .*-isystem generated .*-Wall -Wextra -Werror' "$scratch/quiet.log" ||
  { cat "$scratch/quiet.log" >&2; fail "not compiled with -isystem and strict warnings"; }
check_rebuilds "$dir/generated" "$dir" entrygen "desgen-fragments generated" make

# Only PATH: pkg-config knows no desgen.
(
  export PKG_CONFIG_LIBDIR=$scratch/decoys PATH=$scratch/bin:$PATH
  unset PKG_CONFIG_PATH
  quiet make distcheck
  grep -q "^checking for schedgen\\.\\.\\. $scratch/bin/schedgen\$" "$scratch/quiet.log" ||
    { cat "$scratch/quiet.log" >&2; fail "make distcheck did not find schedgen on PATH"; }
)
quiet make distclean

with_target_pkg_config aarch64-linux-gnu
mkdir "$scratch/cross"
cd "$scratch/cross"
quiet "$dir/configure" --host=aarch64-linux-gnu
grep -qx "PKG_CONFIG = $scratch/target/bin/aarch64-linux-gnu-pkg-config" Makefile ||
  fail "configure did not take the target's pkg-config for the target"
quiet make
prints_expected "the aarch64 consumer" qemu-aarch64 -L /usr/aarch64-linux-gnu ./consumer
passed

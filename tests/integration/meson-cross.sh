#!/usr/bin/env bash
# The Meson example cross-built for aarch64 with its cross file, where the
# target's pkg-config knows a desgen for the target, and the environment
# exports the target's sysroot and (pkg-config) folder of .pc files:
#   meson-cross.sh ... pkg-config|path
# the generators are still the build machine's, found through the build
# machine's pkg-config (PKG_CONFIG_PATH_FOR_BUILD) or on PATH, and the
# consumer prints what it expects under qemu; without
# PKG_CONFIG_PATH_FOR_BUILD, setup stops naming the target's command.
. "$(dirname "$0")/lib.sh"
uses_prefix

route=${args[0]}
need meson meson
need pkg-config pkgconf
need aarch64-linux-gnu-gcc gcc-aarch64-linux-gnu
need qemu-aarch64 qemu-user
with_copied_programs "$route"
with_target_pkg_config aarch64-linux-gnu
# The target's settings exported, as a cross build's environment has them:
# its sysroot, and on the pkg-config route its own folder of .pc files,
# where a desgen for the target is, before which PKG_CONFIG_PATH_FOR_BUILD
# names the build machine's (in a cross build PKG_CONFIG_PATH is the
# target's).
mkdir "$scratch/sysroot"
export PKG_CONFIG_SYSROOT_DIR=$scratch/sysroot
if [[ $route == pkg-config ]]; then
  export PKG_CONFIG_PATH_FOR_BUILD=$PKG_CONFIG_PATH PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR=$scratch/target/pkgconfig
fi
cross_setup() { meson setup "$meson_werror" --cross-file "$src/examples/meson/aarch64-linux-gnu.ini" "$1" "$src/examples/meson"; }

out=$scratch/out
quiet cross_setup "$out"
quiet meson compile -C "$out"
prints_expected "the aarch64 consumer ($route)" qemu-aarch64 -L /usr/aarch64-linux-gnu "$out/consumer"
if [[ $route == pkg-config ]]; then
  # Without it, the target's desgen.pc names a command that is not here.
  fails_with "desgen: pkg-config names desgen-fragments $scratch/target/not-installed/bin/desgen-fragments, which is not there" \
    env -u PKG_CONFIG_PATH_FOR_BUILD meson setup "$meson_werror" \
    --cross-file "$src/examples/meson/aarch64-linux-gnu.ini" "$scratch/out-target-only" "$src/examples/meson"
fi
passed

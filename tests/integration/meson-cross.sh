#!/usr/bin/env bash
# The Meson example cross-built for aarch64 with its cross file, where the
# target's pkg-config knows a desgen for the target:
#   meson-cross.sh ... pkg-config|path
# the generators are still the build machine's, found through the build
# machine's pkg-config (PKG_CONFIG_PATH_FOR_BUILD) or on PATH, and the
# consumer prints what it expects under qemu.
. "$(dirname "$0")/lib.sh"
uses_prefix

route=${args[0]}
need meson meson
need pkg-config pkgconf
need aarch64-linux-gnu-gcc gcc-aarch64-linux-gnu
need qemu-aarch64 qemu-user
with_copied_programs "$route"
if [[ $route == pkg-config ]]; then
  # In a cross build PKG_CONFIG_PATH is the target's.
  export PKG_CONFIG_PATH_FOR_BUILD=$PKG_CONFIG_PATH
fi
with_target_pkg_config aarch64-linux-gnu

out=$scratch/out
quiet meson setup "$meson_werror" --cross-file "$src/examples/meson/aarch64-linux-gnu.ini" "$out" "$src/examples/meson"
quiet meson compile -C "$out"
prints_expected "the aarch64 consumer ($route)" qemu-aarch64 -L /usr/aarch64-linux-gnu "$out/consumer"
passed

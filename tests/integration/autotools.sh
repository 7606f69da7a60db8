#!/usr/bin/env bash
# The autotools example as a user builds it, in a copy of the examples (for
# autoreconf writes into the source folder):
# - autoreconf -fi, ./configure, make: the programs come from pkg-config
#   ahead of others on PATH, the fragments' folder is a system one, warnings
#   are errors, and the consumer prints what it expects; see check_rebuilds
#   for what a second build and a touched generator must do;
# - make distcheck, with the programs on PATH only;
# - configure's refusals of a program that is missing or a folder, of each
#   generator that is none where desgen.pc names it alone, of a
#   desgen-fragments that is no program or one of another machine, and of a
#   path with a space;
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

# configure refuses, naming it, a program that is missing or a folder, named
# outright.
fails_with "desgen: the generator /nonexistent/schedgen is missing." ./configure SCHEDGEN=/nonexistent/schedgen
fails_with "desgen: the generator $scratch is a folder, not a program." ./configure MIXGEN="$scratch"
# It refuses each generator that is none where desgen.pc names it, and
# names desgen-fragments and the other five, the good ones: the bad one is
# not what desgen-fragments finds beside itself, nor in configure's
# environment.  A program that is missing, a file that is no program, an
# empty one, one of another machine, a script that gives no usage line, a
# folder.
printf 'not a program\n' >"$scratch/not-a-program"
: >"$scratch/empty"
printf '#!/bin/sh\necho "a script"\n' >"$scratch/script"
chmod 755 "$scratch/not-a-program" "$scratch/empty" "$scratch/script"
echo 'int main(void) { return 0; }' >"$scratch/other.c"
aarch64-linux-gnu-gcc -o "$scratch/other" "$scratch/other.c"
while IFS='|' read -r -u 3 name program said; do
  mkdir "$scratch/pc-$name"
  sed -e "s|^prefix=.*|prefix=$scratch|" -e "s|^$name=.*|$name=$program|" "$scratch/share/pkgconfig/desgen.pc" \
    >"$scratch/pc-$name/desgen.pc"
  fails_with "desgen: the generator $program $said Install a desgen built for this machine, or set ${name^^} to a generator that runs here." \
    env PKG_CONFIG_PATH="$scratch/pc-$name" ./configure
done 3<<TABLE
schedgen|/nonexistent/schedgen|is missing.
boxgen|$scratch/not-a-program|is not a program of any machine (nor a script).
paritygen|$scratch/empty|is an empty file, not a program.
entrygen|$scratch/other|was built for another machine and cannot run on this one.
tailgen|$scratch/script|is a script that is not a desgen generator: without arguments it gave status 0 and no usage line.
mixgen|$scratch|is a folder, not a program.
TABLE
# A desgen-fragments that is empty (which a shell runs as an empty script),
# that is no program (run as a script, it does not answer --probe), or one
# of another machine, which the system does not start (and binfmt_misc
# would start, for it to refuse itself: cross-refused), is refused by what
# starting it gives.
fails_with "desgen: the program $scratch/empty is an empty file, not a program." ./configure DESGEN_FRAGMENTS="$scratch/empty"
fails_with "desgen: the program $scratch/not-a-program does not answer --probe as desgen-fragments does: it gave status 127" \
  ./configure DESGEN_FRAGMENTS="$scratch/not-a-program"
fails_with "desgen: the program $scratch/other cannot be started on this machine (" ./configure DESGEN_FRAGMENTS="$scratch/other"
joined "$scratch/fails.log" | grep -F "Exec format error), so it may have been built for another machine." >/dev/null ||
  { cat "$scratch/fails.log" >&2; fail "configure did not say why $scratch/other cannot start"; }

# configure refuses a path with a space, which make would split: one found
# on PATH or through a desgen.pc there (pkg-config writes the space as
# "\ "), or named outright.
ln -s "$scratch" "$scratch/with space"
spaced="$scratch/with space"
refused=', a path with a space, which make cannot name as a prerequisite'
fails_with "desgen: SCHEDGEN is $spaced/bin/schedgen$refused" \
  env PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$scratch/decoys" PATH="$spaced/bin:$PATH" ./configure
fails_with "desgen: SCHEDGEN is $scratch/with\\ space/share/pkgconfig/../../bin/schedgen$refused" \
  env PKG_CONFIG_PATH="$spaced/share/pkgconfig" ./configure
fails_with "desgen: DIGESTS is $spaced/share/desgen/fragments.sha256$refused" \
  ./configure DIGESTS="$spaced/share/desgen/fragments.sha256"

with_target_pkg_config aarch64-linux-gnu
mkdir "$scratch/cross"
cd "$scratch/cross"
quiet "$dir/configure" --host=aarch64-linux-gnu
grep -qx "PKG_CONFIG = $scratch/target/bin/aarch64-linux-gnu-pkg-config" Makefile ||
  fail "configure did not take the target's pkg-config for the target"
quiet make
prints_expected "the aarch64 consumer" qemu-aarch64 -L /usr/aarch64-linux-gnu ./consumer
passed

#!/usr/bin/env bash
# The autotools example as a user builds it, in a copy of the examples (for
# autoreconf writes into the source folder):
# - autoreconf -fi with aclocal's own folder empty stops at the DESGEN_
#   name it could not expand; with ACLOCAL_PATH=<prefix>/share/aclocal it
#   copies the installed desgen.m4 into m4/, and a later autoreconf needs no
#   ACLOCAL_PATH;
# - ./configure, make: desgen-fragments comes from pkg-config ahead of
#   another on PATH, the fragments' folder is a system one, warnings are
#   errors, and the consumer prints what it expects; see check_rebuilds and
#   check_listed for what a second build and a touched file must do; a
#   deleted stamp or depfile runs the command again;
# - a generator named to configure is the one the build runs;
# - make distcheck, with desgen-fragments on PATH only;
# - configure's refusals: no desgen-fragments, one that is missing, a
#   folder, empty, no program or of another machine, a path with a space,
#   and each generator, named to configure, that is none;
# - ./configure --host=aarch64-linux-gnu in a folder of its own, with a
#   target sysroot as Yocto and Buildroot set one up (PKG_CONFIG_SYSROOT_DIR,
#   PKG_CONFIG_LIBDIR and PKG_CONFIG_PATH, and PKG_CONFIG, the target's, all
#   knowing a desgen for the target): desgen-fragments comes from the build
#   machine's pkg-config with PKG_CONFIG_PATH_FOR_BUILD, and the consumer
#   prints what it expects under qemu; without PKG_CONFIG_PATH_FOR_BUILD,
#   from PATH.
. "$(dirname "$0")/lib.sh"
uses_prefix

need autoreconf autoconf
need automake automake
need pkg-config pkgconf
need make make
need gcc gcc
need aarch64-linux-gnu-gcc gcc-aarch64-linux-gnu
need qemu-aarch64 qemu-user
machine_path=$PATH
with_copied_programs pkg-config
cp -R "$src/examples" "$scratch/examples"
dir=$scratch/examples/autotools
[[ -L $dir/main.c && -f $dir/main.c ]] || fail "examples/autotools/main.c is not a link to the consumer's"
cd "$dir"

# aclocal finds no desgen.m4 where it looks (its own folder, here an empty
# one, and no ACLOCAL_PATH).
mkdir "$scratch/no-aclocal"
fails_with "configure.ac:$(grep -n '^DESGEN_PROG_FRAGMENTS$' configure.ac | cut -d: -f1): error: possibly undefined macro: DESGEN_PROG_FRAGMENTS" \
  env -u ACLOCAL_PATH ACLOCAL="aclocal --system-acdir=$scratch/no-aclocal" autoreconf -fi "$autoreconf_werror"
ACLOCAL_PATH=$prefix/share/aclocal quiet autoreconf -fi "$autoreconf_werror"
cmp -s m4/desgen.m4 "$prefix/share/aclocal/desgen.m4" || fail "autoreconf did not copy the installed desgen.m4 into m4/"
quiet env -u ACLOCAL_PATH ACLOCAL="aclocal --system-acdir=$scratch/no-aclocal" autoreconf -fi "$autoreconf_werror"

# In the environment, so that the configure steps of make distcheck take
# them too.
export CFLAGS=$autotools_cflags
quiet ./configure
grep -qx "checking for desgen-fragments in desgen.pc of $(command -v pkg-config)... $scratch/share/pkgconfig/../../bin/desgen-fragments" \
  "$scratch/quiet.log" || { cat "$scratch/quiet.log" >&2; fail "configure did not take desgen-fragments from pkg-config"; }
quiet make
grep -q '^gcc .*-isystem generated .*-Wall -Wextra -Werror' "$scratch/quiet.log" ||
  { cat "$scratch/quiet.log" >&2; fail "not compiled with -isystem and strict warnings"; }
ran="--depfile=generated/fragments.d generated"
check_rebuilds "$dir/generated" "$dir" entrygen "$ran" make

# The files of the depfile, after its target's line, up to its empty rules.
listed() { sed -n '2,/^$/{/^$/d;s/^ //;s/ \\$//;p}' generated/fragments.d; }
check_listed listed "$ran" make
for file in generated/fragments.stamp generated/fragments.d; do
  rm "$file"
  check_runs "with $file deleted" "$ran" make
  [[ -e $file ]] || fail "the build with $file deleted wrote none"
done

# A generator named to configure (here a copy of the one installed with
# desgen-fragments) is the one that make runs, and the depfile names, once
# the command runs again.
mkdir "$scratch/own"
cp -p "$scratch/libexec/desgen/tailgen" "$scratch/own/tailgen"
quiet ./configure TAILGEN="$scratch/own/tailgen"
rm generated/fragments.stamp
check_runs "with TAILGEN set" "$ran" make
grep -qxF " $scratch/own/tailgen \\" generated/fragments.d || fail "make did not run the TAILGEN that configure took"
quiet ./configure

# Only PATH: pkg-config knows no desgen.
(
  export PKG_CONFIG_LIBDIR=$scratch/decoys PATH=$scratch/bin:$PATH
  unset PKG_CONFIG_PATH
  quiet make distcheck
  grep -q "^checking for desgen-fragments\\.\\.\\. $scratch/bin/desgen-fragments\$" "$scratch/quiet.log" ||
    { cat "$scratch/quiet.log" >&2; fail "make distcheck did not find desgen-fragments on PATH"; }
)
quiet make distclean

# configure refuses, naming it, no desgen-fragments, one that is missing or a
# folder, one that is empty (which a shell runs as an empty script), that is
# no program (run as a script, it does not answer --probe), or one of
# another machine, which the system does not start (and binfmt_misc would
# start, for it to refuse itself: cross-refused).
fails_with "configure: error: no desgen-fragments from the build machine's pkg-config or on PATH; put <desgen prefix>/share/pkgconfig on PKG_CONFIG_PATH or <desgen prefix>/bin on PATH, or set DESGEN_FRAGMENTS" \
  env PKG_CONFIG_PATH= PATH="$machine_path" ./configure
fails_with "desgen: the program /nonexistent/desgen-fragments is missing." ./configure DESGEN_FRAGMENTS=/nonexistent/desgen-fragments
fails_with "desgen: the program $scratch is a folder, not a program." ./configure DESGEN_FRAGMENTS="$scratch"
printf 'not a program\n' >"$scratch/not-a-program"
: >"$scratch/empty"
printf '#!/bin/sh\necho "a script"\n' >"$scratch/script"
chmod 755 "$scratch/not-a-program" "$scratch/empty" "$scratch/script"
echo 'int main(void) { return 0; }' >"$scratch/other.c"
aarch64-linux-gnu-gcc -o "$scratch/other" "$scratch/other.c"
fails_with "desgen: the program $scratch/empty is an empty file, not a program." ./configure DESGEN_FRAGMENTS="$scratch/empty"
fails_with "desgen: the program $scratch/not-a-program does not answer --probe as desgen-fragments does: it gave status 127" \
  ./configure DESGEN_FRAGMENTS="$scratch/not-a-program"
fails_with "desgen: the program $scratch/other cannot be started on this machine (" ./configure DESGEN_FRAGMENTS="$scratch/other"
joined "$scratch/fails.log" | grep -F "Exec format error), so it may have been built for another machine." >/dev/null ||
  { cat "$scratch/fails.log" >&2; fail "configure did not say why $scratch/other cannot start"; }

# It refuses a path with a space, which make would split: one found on PATH
# or through a desgen.pc there (pkg-config writes the space as "\ ").
ln -s "$scratch" "$scratch/with space"
spaced="$scratch/with space"
refused=', a path with a space, which make cannot name as a prerequisite'
fails_with "desgen: DESGEN_FRAGMENTS is $spaced/bin/desgen-fragments$refused" \
  env PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$scratch/decoys" PATH="$spaced/bin:$PATH" ./configure
fails_with "desgen: DESGEN_FRAGMENTS is $scratch/with\\ space/share/pkgconfig/../../bin/desgen-fragments$refused" \
  env PKG_CONFIG_PATH="$spaced/share/pkgconfig" ./configure

# It refuses, with desgen-fragments' own message, each generator named to
# configure that is none: a program that is missing, a file that is no
# program, an empty one, one of another machine, a script that gives no
# usage line, a folder.
while IFS='|' read -r -u 3 name program said; do
  fails_with "configure: error: desgen: the generator $program $said Install a desgen built for this machine, or set ${name^^} to a generator that runs here." \
    ./configure "${name^^}=$program"
done 3<<TABLE
schedgen|/nonexistent/schedgen|is missing.
boxgen|$scratch/not-a-program|is not a program of any machine (nor a script).
paritygen|$scratch/empty|is an empty file, not a program.
entrygen|$scratch/other|was built for another machine and cannot run on this one.
tailgen|$scratch/script|is a script that is not a desgen generator: without arguments it gave status 0 and no usage line.
mixgen|$scratch|is a folder, not a program.
TABLE
# Each one named in a site file too, which configure reads and does not
# export: the probe is given what configure took.
for name in "${programs[@]}"; do
  printf '%s=%s\n' "${name^^}" "$scratch/script" >"$scratch/config.site"
  fails_with "configure: error: desgen: the generator $scratch/script is a script that is not a desgen generator: without arguments it gave status 0 and no usage line. Install a desgen built for this machine, or set ${name^^} to a generator that runs here." \
    env CONFIG_SITE="$scratch/config.site" ./configure
done

# A target sysroot as Yocto and Buildroot set one up, whose desgen.pc names
# a desgen-fragments of the target that fails when run, and the target's
# pkg-config, which knows another desgen.
sysroot=$scratch/sysroot
mkdir -p "$sysroot/usr/lib/pkgconfig" "$sysroot/usr/bin"
printf 'prefix=/usr\nfragments=${prefix}/bin/desgen-fragments\n\nName: desgen\nDescription: desgen of the target\nVersion: 1.0.0\n' \
  >"$sysroot/usr/lib/pkgconfig/desgen.pc"
cp "$scratch/decoys/desgen-fragments" "$sysroot/usr/bin/"
with_target_pkg_config aarch64-linux-gnu
export PKG_CONFIG_SYSROOT_DIR=$sysroot PKG_CONFIG_LIBDIR=$sysroot/usr/lib/pkgconfig \
  PKG_CONFIG_PATH=$sysroot/usr/lib/pkgconfig PKG_CONFIG=$scratch/target/bin/aarch64-linux-gnu-pkg-config
mkdir "$scratch/cross"
cd "$scratch/cross"
quiet "$dir/configure" --host=aarch64-linux-gnu PKG_CONFIG_PATH_FOR_BUILD="$scratch/share/pkgconfig"
grep -qx "checking for desgen-fragments in desgen.pc of $(command -v pkg-config)... $scratch/share/pkgconfig/../../bin/desgen-fragments" \
  "$scratch/quiet.log" || { cat "$scratch/quiet.log" >&2; fail "the cross configure did not take the build machine's desgen-fragments"; }
quiet make
prints_expected "the aarch64 consumer" qemu-aarch64 -L /usr/aarch64-linux-gnu ./consumer
# Without PKG_CONFIG_PATH_FOR_BUILD the build machine's pkg-config knows no
# desgen, and desgen-fragments comes from PATH.
quiet env PATH="$scratch/bin:$PATH" "$dir/configure" --host=aarch64-linux-gnu
grep -qx "checking for desgen-fragments\\.\\.\\. $scratch/bin/desgen-fragments" "$scratch/quiet.log" ||
  { cat "$scratch/quiet.log" >&2; fail "the cross configure did not take desgen-fragments from PATH"; }
passed

#!/usr/bin/env bash
# Programs of another machine, from a cross build's install, are refused
# when a consumer is configured against them, with the program's path, the
# reason and the fix named:
#   cross-refused.sh ... installed|host-tools-dir|generators|native-bin <prefix of the aarch64 install>
# as the installed package (desgen_DIR) or as the folder of host programs of
# an in-tree build (DESGEN_HOST_TOOLS_DIR), where desgen-fragments does not
# start here (never read as a script) and, started by qemu-user as
# binfmt_misc would start it, refuses itself; or, as generators, the six of
# the aarch64 install beside a desgen-fragments of this machine's build tree
# in DESGEN_HOST_TOOLS_DIR, which desgen-fragments --probe refuses
# unstarted; given the emulator of its manual's example, that
# desgen-fragments runs the same six through qemu and writes the native
# build's fragments.  As native-bin, the bin/ of desgen installed for this
# machine (--prefix) in DESGEN_HOST_TOOLS_DIR, which holds desgen-fragments
# alone: the six are missing there, and the fix says what folder holds all
# seven.
. "$(dirname "$0")/lib.sh"

route=${args[0]} target_prefix=${args[1]}
refused=$target_prefix/bin/desgen-fragments
said="desgen: the program $refused cannot be started on this machine (Exec format error), so it may have been built for another machine."
case $route in
  installed)
    from=(-Ddesgen_DIR="$target_prefix/share/cmake/desgen")
    fix='Point desgen_DIR at the share/cmake/desgen folder' ;;
  host-tools-dir)
    from=(-DDESGEN_SOURCE_DIR="$src" -DDESGEN_HOST_TOOLS_DIR="$target_prefix/bin")
    fix='Set DESGEN_HOST_TOOLS_DIR to a folder of generators built for this machine' ;;
  generators)
    mkdir "$scratch/bin"
    cp -p "$build/bin/desgen-fragments" "$scratch/bin/"
    for program in "${programs[@]}"; do
      cp -p "$target_prefix/libexec/desgen/$program" "$scratch/bin/"
    done
    refused=$scratch/bin/schedgen
    said="desgen: the generator $refused was built for another machine and cannot run on this one."
    from=(-DDESGEN_SOURCE_DIR="$src" -DDESGEN_HOST_TOOLS_DIR="$scratch/bin")
    fix='Set DESGEN_HOST_TOOLS_DIR to a folder of generators built for this machine' ;;
  native-bin)
    uses_prefix
    said="desgen: the generator $prefix/bin/schedgen is missing."
    from=(-DDESGEN_SOURCE_DIR="$src" -DDESGEN_HOST_TOOLS_DIR="$prefix/bin")
    fix='Set DESGEN_HOST_TOOLS_DIR to a folder of generators built for this machine, the six and desgen-fragments side by side as the bin/ of a desgen build tree holds them' ;;
  *) fail "no route $route" ;;
esac

fails_with "$said" \
  cmake -S "$src/examples/consumer" -B "$scratch/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake" "${from[@]}"
joined "$scratch/fails.log" | grep -F "$fix" >/dev/null || fail "the refusal does not say: $fix"

if [[ $route == generators ]]; then
  need qemu-aarch64 qemu-user
  # The words as the page gives them: .B \-\-emulator=qemu\-aarch64 ...
  page=$target_prefix/share/man/man1/desgen-fragments.1
  read -ra emulator < <(sed -n 's/^\.B \(\\-\\-emulator=.*\)$/\1/p' "$page" | sed 's/\\-/-/g') || true
  ((${#emulator[@]} > 0)) || fail "$page shows no --emulator example"
  mkdir -p "$scratch/share/desgen"
  cp -p "$src/cmake/fragments.sha256" "$scratch/share/desgen/"
  quiet "$scratch/bin/desgen-fragments" "${emulator[@]}" "$scratch/fragments"
  for name in "${fragments[@]}"; do
    cmp -s "$scratch/fragments/$name" "$build/generated/$name" ||
      fail "${emulator[*]}: $name is not the native build's"
  done
elif [[ $route == installed ]]; then
  need qemu-aarch64 qemu-user
  fails_with "desgen: desgen-fragments $refused was built for another machine and cannot run on this one. Install a desgen built for this machine." \
    qemu-aarch64 -L /usr/aarch64-linux-gnu "$refused" --probe
fi
passed

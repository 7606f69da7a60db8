#!/usr/bin/env bash
# desgen.pc as make, Meson and autotools read it: installed into
# share/pkgconfig, valid, with the tree's version, no libdir, and one
# variable per program holding the path of the installed program, which
# runs and writes the native build's fragment; `fragments` names
# desgen-fragments, which writes all six; `digests` names the installed
# fragment digests, `generators` the table of the six.  The paths follow the file when the installed tree is
# moved, and an install whose data folder is not share/ (desgen.pc and the
# digests go into it) names them there.
. "$(dirname "$0")/lib.sh"
uses_prefix
need pkg-config pkgconf

cp -a "$prefix" "$scratch/moved"
quiet cmake -S "$src" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_DATADIR=lib/share "$werror"
quiet cmake --build "$scratch/build"
quiet cmake --install "$scratch/build" --prefix "$scratch/datadir"
declare -A data_of=(["$prefix"]=share ["$scratch/moved"]=share ["$scratch/datadir"]=lib/share)
for root in "$prefix" "$scratch/moved" "$scratch/datadir"; do
  data=$root/${data_of[$root]}
  export PKG_CONFIG_PATH=$data/pkgconfig
  [[ -f $PKG_CONFIG_PATH/desgen.pc ]] || fail "no $PKG_CONFIG_PATH/desgen.pc"
  quiet pkg-config --validate desgen
  [[ $(pkg-config --modversion desgen) == "$version" ]] ||
    fail "pkg-config gives version $(pkg-config --modversion desgen), not $version"
  [[ -z $(pkg-config --variable=libdir desgen) ]] || fail "desgen.pc has a libdir"
  for name in "${programs[@]}"; do
    path=$(pkg-config --variable="$name" desgen)
    [[ $(realpath -m "$path") == "$root/libexec/desgen/$name" ]] ||
      fail "pkg-config's $name is ${path:-empty}, not $root/libexec/desgen/$name"
    file=${fragment_of[$name]}
    (cd "$scratch" && rm -f "$file" && "$path" "$file")
    cmp "$scratch/$file" "$build/generated/$file" || fail "$path wrote another $file"
  done
  # desgen-fragments, which finds the programs and digests of its own tree.
  path=$(pkg-config --variable=fragments desgen)
  [[ $(realpath -m "$path") == "$root/bin/desgen-fragments" ]] ||
    fail "pkg-config's fragments is ${path:-empty}, not $root/bin/desgen-fragments"
  rm -rf "$scratch/fragments"
  quiet "$path" "$scratch/fragments"
  for file in "${fragments[@]}"; do
    cmp "$scratch/fragments/$file" "$build/generated/$file" || fail "$path wrote another $file"
  done
  digests=$(pkg-config --variable=digests desgen)
  [[ $(realpath -m "$digests") == "$data/desgen/fragments.sha256" && -f $digests ]] ||
    fail "pkg-config's digests is ${digests:-empty}, not $data/desgen/fragments.sha256"
  table=$(pkg-config --variable=generators desgen)
  [[ $(realpath -m "$table") == "$data/desgen/generators.def" ]] ||
    fail "pkg-config's generators is ${table:-empty}, not $data/desgen/generators.def"
  cmp "$table" "$src/support/generators.def" || fail "$table is not the table of the source tree"
done
passed

#!/usr/bin/env bash
# The example consumer built as a user builds it, with warnings as errors:
#   consumer.sh ... installed|subdirectory <C compiler>
# against the installed package (CMAKE_PREFIX_PATH) or with desgen's sources
# as a subdirectory (DESGEN_SOURCE_DIR); it must print what it expects.
. "$(dirname "$0")/lib.sh"

route=${args[0]} cc=${args[1]}
need "$cc" "$cc"
case $route in
  installed) uses_prefix; from=-DCMAKE_PREFIX_PATH=$prefix ;;
  subdirectory) from=-DDESGEN_SOURCE_DIR=$src ;;
  *) fail "no route $route" ;;
esac

quiet cmake -S "$src/examples/consumer" -B "$scratch/build" -G Ninja \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$strict" "$from"
quiet cmake --build "$scratch/build"
prints_expected "the consumer ($route, $cc)" "$scratch/build/consumer"
passed

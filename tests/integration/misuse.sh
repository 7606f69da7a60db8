#!/usr/bin/env bash
# Misuses of desgen_add_fragments stop the configure step with a message
# that starts with the call and the file it is in, says what to do, and has
# CMake's call stack give the line: each case is a small project against the
# installed package whose last line is the faulty call.  Calls that are
# right, side by side, configure.
. "$(dirname "$0")/lib.sh"
uses_prefix
package=$(package_dir)

# project <name> <lines of its CMakeLists.txt> [<lines of sub/CMakeLists.txt>]
project() {
  local dir=$scratch/$1
  mkdir -p "$dir/sub"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' "project($1 LANGUAGES NONE)" \
    'find_package(desgen 1 CONFIG REQUIRED)' "$2" >"$dir/CMakeLists.txt"
  [[ -z ${3:-} ]] || printf '%s\n' "$3" >"$dir/sub/CMakeLists.txt"
}

# misuse <case> <name of the call> <what the message says> <lines> [<sub lines>]
# The faulty call is the last line of sub/CMakeLists.txt if there is one,
# else of CMakeLists.txt.
misuse() {
  local case=$1 name=$2 says=$3 file
  project "$case" "${@:4}"
  file=$scratch/$case/CMakeLists.txt
  [[ -z ${5:-} ]] || file=$scratch/$case/sub/CMakeLists.txt
  fails_with "desgen_add_fragments($name) in $file: $says" \
    cmake -S "$scratch/$case" -B "$scratch/$case/build" -Ddesgen_DIR="$package"
  grep -qE "^ *${file#"$scratch/$case/"}:$(wc -l <"$file") \\(desgen_add_fragments\\)" "$scratch/fails.log" ||
    { cat "$scratch/fails.log" >&2; fail "$case: the call stack does not name line $(wc -l <"$file") of $file"; }
}

misuse no-folder frags 'OUTPUT_DIRECTORY is given no folder.' \
  'desgen_add_fragments(frags OUTPUT_DIRECTORY)'
misuse empty-folder frags 'OUTPUT_DIRECTORY is given no folder.' \
  'desgen_add_fragments(frags OUTPUT_DIRECTORY "${unset_variable}")'
misuse file-as-folder frags "the OUTPUT_DIRECTORY $scratch/file-as-folder/build/taken is a file, not a folder." \
  "$(printf '%s\n' 'file(WRITE ${CMAKE_BINARY_DIR}/taken "")' \
    'desgen_add_fragments(frags OUTPUT_DIRECTORY taken/)')"
misuse one-folder-twice second "$scratch/one-folder-twice/build/shared receives the fragments of desgen_add_fragments(first) in $scratch/one-folder-twice/CMakeLists.txt already. Give this call another OUTPUT_DIRECTORY, or link to first where the fragments are needed." \
  "$(printf '%s\n' 'desgen_add_fragments(first OUTPUT_DIRECTORY shared)' \
    'desgen_add_fragments(second OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/shared)')"
misuse default-folder-twice second "$scratch/default-folder-twice/build/first receives the fragments of desgen_add_fragments(first)" \
  "$(printf '%s\n' 'desgen_add_fragments(first)' 'desgen_add_fragments(second OUTPUT_DIRECTORY first)')"
misuse across-directories second "$scratch/across-directories/build/shared receives the fragments of desgen_add_fragments(first) in $scratch/across-directories/CMakeLists.txt already. Give this call another OUTPUT_DIRECTORY, or link to first where the fragments are needed." \
  "$(printf '%s\n' 'desgen_add_fragments(first OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/shared)' 'add_subdirectory(sub)')" \
  'desgen_add_fragments(second OUTPUT_DIRECTORY ../shared)'
misuse name-twice frags 'a target named frags exists already, and desgen_add_fragments makes the targets frags and frags_files. Choose another name.' \
  "$(printf '%s\n' 'desgen_add_fragments(frags)' 'desgen_add_fragments(frags OUTPUT_DIRECTORY other)')"
misuse name-of-a-library frags 'a target named frags exists already' \
  "$(printf '%s\n' 'add_library(frags INTERFACE)' 'desgen_add_fragments(frags)')"
misuse name-of-files-target frags 'a target named frags_files exists already' \
  "$(printf '%s\n' 'add_custom_target(frags_files)' 'desgen_add_fragments(frags)')"
misuse target-missing frags 'TARGET is given no target. Name a library or executable made with add_library() or add_executable() before this call.' \
  'desgen_add_fragments(frags TARGET)'
misuse target-later frags 'TARGET des is no target here.' \
  'desgen_add_fragments(frags TARGET des)'
misuse target-interface frags 'TARGET des is no library or executable that this project compiles.' \
  "$(printf '%s\n' 'add_library(des INTERFACE)' 'desgen_add_fragments(frags TARGET des)')"
misuse target-alias frags 'TARGET foo::des is an alias of des. Name des, the target itself.' \
  "$(printf '%s\n' 'add_library(des STATIC)' 'add_library(foo::des ALIAS des)' 'desgen_add_fragments(frags TARGET foo::des)')"

project side-by-side "$(printf '%s\n' 'desgen_add_fragments(first)' \
  'desgen_add_fragments(second OUTPUT_DIRECTORY shared)' 'add_subdirectory(sub)')" \
  'desgen_add_fragments(third OUTPUT_DIRECTORY ../shared/inner)'
quiet cmake -S "$scratch/side-by-side" -B "$scratch/side-by-side/build" -Ddesgen_DIR="$package"
passed

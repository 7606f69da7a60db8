# desgen_add_fragments(<name> [OUTPUT_DIRECTORY <dir>] [TARGET <target>])
#
# Runs the six generators into <dir> (default: <current binary dir>/<name>)
# and makes <name> an INTERFACE library whose include directory, a SYSTEM
# one, holds the fragments; <name>_files is the custom target that writes
# them.  With TARGET, <dir> is also a SYSTEM PRIVATE include directory of
# <target> (an existing target of this project that compiles), for its
# build only, and <target> waits for <name>_files: nothing of the fragments
# is in what <target> links or exports, so a library installed with
# install(EXPORT) needs no desgen where it is used.
#
# Every fragment is checked before it is used.  The SHA-256 of each of the
# six files is a fact of desgen, kept in fragments.sha256 (sha256sum -c
# format; beside this file in the source tree, installed as
# <datadir>/desgen/fragments.sha256) and read when the project is
# configured, never computed from what a build writes.  Each generator
# writes into CMakeFiles/<name>.new/<file>, and in the same step one CMake
# process (this file run as a script) takes that file only when its SHA-256
# is the known one: the fragment gets its bytes, through a temporary beside
# it, only when they differ, so a generator that is relinked but writes the
# same bytes leaves the fragment and its time stamp alone and nothing that
# includes it is compiled again; then the file becomes the staging file
# CMakeFiles/<name>.written/<file>, the rule's output, so that the next
# build has nothing to do.  Any other file stops the build with the
# digests, leaves the fragment as it was and removes the staging file, so
# that the next build runs the generator again.  On a Windows host the
# fragments are text files with CR LF line ends; the digest is taken of
# the text with CR LF read as LF.
#
# The rule runs when its staging file is missing, or older than the
# generator's file or the digests file; Ninja runs it also when the
# fragment is missing or the command changed (another program, another
# known digest).  For the other generators <name>_files makes every
# fragment the known one at each build, in one CMake process: a fragment
# that is missing or not the known one is put back from its staging file.
#
# The programs that run are desgen::<program>, settled where the generators
# come from: the installed package's imported executables
# (find_package(desgen CONFIG)), or, with desgen's sources in the build
# (add_subdirectory, FetchContent), the names that desgen's CMakeLists gives
# the programs it chose for this machine (see desgenHostTools.cmake).  CMake
# runs such a name's file, through its emulator where it has one, and
# builds it or what it waits for first.

# Run as a script, the file does that check for one fragment:
#   cmake -DDESGEN_CHECK=<file> -DDESGEN_FROM=<what the generator wrote>
#         -DDESGEN_STAGING=<staging file> -DDESGEN_TO=<fragment>
#         -DDESGEN_SHA256=<known digest> -DDESGEN_PROGRAM=<generator>
#         -P desgenFragments.cmake
# or, for the generators other than Ninja, which do not see that a
# byproduct is missing, makes every fragment in a folder the known one,
# from its staging file, at each build:
#   cmake -DDESGEN_RESTORE_FROM=<staging folder> -DDESGEN_RESTORE_TO=<dir>
#         -DDESGEN_SHA256_<file>=<known digest> -DDESGEN_PROGRAM_<file>=<generator>...
#         -P desgenFragments.cmake
# A fragment that is there and the known one is left alone, time stamp and
# all.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

# desgen_fragment_sha256(<var> <file> <crlf>)
#
# The SHA-256 of <file> as the digests give it: of its bytes, or with <crlf>
# true of its text with every CR LF read as LF.  That text is read as CMake
# reads a text file, which is exact for printable ASCII and line breaks with
# every CR before a LF; any other byte is in no fragment (and a Windows text
# read ends at ^Z, CMake drops a CR at the end of a line), so for such a
# file the bytes' own digest stands, and it is not the known one.
function(desgen_fragment_sha256 var file crlf)
  file(SHA256 "${file}" digest)
  if(crlf)
    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "(..)" ",\\1" bytes "${hex}")
    string(REPLACE ",0d,0a" ",0a" bytes "${bytes}")
    if(NOT "${bytes}," MATCHES ",(0[0-9b-f]|1[0-9a-f]|7f|[89a-f][0-9a-f]),")
      file(READ "${file}" text)
      string(SHA256 digest "${text}")
    endif()
  endif()
  set(${var} ${digest} PARENT_SCOPE)
endfunction()

# desgen_stop(<line> <next>): the build step fails with <line> on a line of
# its own, exactly, and then says what happens next.
function(desgen_stop line next)
  message(NOTICE "${line}")
  message(FATAL_ERROR "${next}")
endfunction()

# desgen_put_fragment(<from> <to> <next>): <to> gets the bytes of <from>,
# unless it has them already; never half of them, as the new text goes into
# a temporary beside <to> that is then renamed over it.  A failure stops
# the build with the system's reason.
function(desgen_put_fragment from to next)
  if(EXISTS "${to}" AND NOT IS_DIRECTORY "${to}")
    file(SHA256 "${from}" new)
    file(SHA256 "${to}" old)
    if(new STREQUAL old)
      return()
    endif()
  endif()
  cmake_path(GET to PARENT_PATH dir)
  cmake_path(GET to FILENAME name)
  string(RANDOM LENGTH 8 ALPHABET 0123456789abcdef suffix)
  set(temporary "${dir}/.${name}.${suffix}.tmp")
  file(COPY_FILE "${from}" "${temporary}" RESULT result)
  if(result STREQUAL "0")
    file(RENAME "${temporary}" "${to}" RESULT result)
  endif()
  if(NOT result STREQUAL "0")
    file(REMOVE "${temporary}")
    desgen_stop("desgen: cannot write ${to}: ${result}" "${next}")
  endif()
endfunction()

# desgen_fragment_pairs(<var>): <program>=<fragment> for each of the six.
macro(desgen_fragment_pairs var)
  set(${var} schedgen=key_perm.h boxgen=s_adj.h paritygen=odd_parity.h
             entrygen=ip.inc tailgen=fp.inc mixgen=p.inc)
endmacro()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED DESGEN_CHECK)
  set(next "desgen: ${DESGEN_TO} is left as it was, and the next build runs ${DESGEN_PROGRAM} again.")
  if(NOT EXISTS "${DESGEN_FROM}")
    file(REMOVE "${DESGEN_STAGING}")
    desgen_stop("desgen: ${DESGEN_PROGRAM} wrote no ${DESGEN_CHECK}" "${next}")
  endif()
  desgen_fragment_sha256(got "${DESGEN_FROM}" "${CMAKE_HOST_WIN32}")
  if(NOT got STREQUAL DESGEN_SHA256)
    file(REMOVE "${DESGEN_FROM}" "${DESGEN_STAGING}")
    desgen_stop("desgen: ${DESGEN_CHECK} written by ${DESGEN_PROGRAM} differs from the known fragment (sha256 ${got}, expected ${DESGEN_SHA256})" "${next}")
  endif()
  # The staging file goes first: should the fragment not take the new bytes,
  # the rule runs again.
  file(REMOVE "${DESGEN_STAGING}")
  desgen_put_fragment("${DESGEN_FROM}" "${DESGEN_TO}" "${next}")
  file(RENAME "${DESGEN_FROM}" "${DESGEN_STAGING}" RESULT result)
  if(NOT result STREQUAL "0")
    desgen_stop("desgen: cannot write ${DESGEN_STAGING}: ${result}" "${next}")
  endif()
  return()
endif()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED DESGEN_RESTORE_FROM)
  desgen_fragment_pairs(pairs)
  foreach(pair IN LISTS pairs)
    string(REGEX REPLACE "^.*=" "" file "${pair}")
    set(to "${DESGEN_RESTORE_TO}/${file}")
    set(want "${DESGEN_SHA256_${file}}")
    if(EXISTS "${to}" AND NOT IS_DIRECTORY "${to}")
      desgen_fragment_sha256(have "${to}" "${CMAKE_HOST_WIN32}")
      if(have STREQUAL want)
        continue()
      endif()
    endif()
    set(from "${DESGEN_RESTORE_FROM}/${file}")
    set(program "${DESGEN_PROGRAM_${file}}")
    set(next "desgen: ${from} is removed, so that the next build runs ${program} again.")
    if(NOT EXISTS "${from}")
      desgen_stop("desgen: ${program} wrote no ${file}" "${next}")
    endif()
    desgen_fragment_sha256(got "${from}" "${CMAKE_HOST_WIN32}")
    if(NOT got STREQUAL want)
      file(REMOVE "${from}")
      desgen_stop("desgen: ${file} written by ${program} differs from the known fragment (sha256 ${got}, expected ${want})" "${next}")
    endif()
    desgen_put_fragment("${from}" "${to}" "desgen: ${to} is left as it was.")
  endforeach()
  return()
endif()

include_guard(GLOBAL)

function(desgen_add_fragments name)
  # A misuse stops the configure step with a message that starts with the
  # call and its file; CMake's call stack under it gives the line.
  set(call "desgen_add_fragments(${name}) in ${CMAKE_CURRENT_LIST_FILE}")
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY;TARGET" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${call}: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if("TARGET" IN_LIST ARGN)
    set(problem "")
    if("${arg_TARGET}" STREQUAL "")
      set(problem "TARGET is given no target")
    elseif(NOT TARGET ${arg_TARGET})
      set(problem "TARGET ${arg_TARGET} is no target here")
    else()
      get_target_property(imported ${arg_TARGET} IMPORTED)
      get_target_property(aliased ${arg_TARGET} ALIASED_TARGET)
      get_target_property(type ${arg_TARGET} TYPE)
      if(imported OR aliased OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        set(problem "TARGET ${arg_TARGET} is no library or executable that this project compiles")
      endif()
    endif()
    if(problem)
      message(FATAL_ERROR "${call}: ${problem}.  Name a library or executable "
        "made with add_library() or add_executable() before this call.")
    endif()
  endif()
  if(TARGET ${name} OR TARGET ${name}_files)
    if(TARGET ${name})
      set(taken ${name})
    else()
      set(taken ${name}_files)
    endif()
    message(FATAL_ERROR "${call}: a target named ${taken} exists already, and "
      "desgen_add_fragments makes the targets ${name} and ${name}_files.  "
      "Choose another name.")
  endif()
  if("OUTPUT_DIRECTORY" IN_LIST ARGN AND "${arg_OUTPUT_DIRECTORY}" STREQUAL "")
    message(FATAL_ERROR "${call}: OUTPUT_DIRECTORY is given no folder.  Name the "
      "folder after it, or leave OUTPUT_DIRECTORY out to have the fragments "
      "written into ${CMAKE_CURRENT_BINARY_DIR}/${name}.")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})
  endif()
  cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIRECTORY BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} NORMALIZE)
  string(REGEX REPLACE "(.)/+$" "\\1" arg_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  if(EXISTS ${arg_OUTPUT_DIRECTORY} AND NOT IS_DIRECTORY ${arg_OUTPUT_DIRECTORY})
    message(FATAL_ERROR "${call}: the OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY} is a "
      "file, not a folder.  Name another folder, or remove the file.")
  endif()
  # Two calls that write into one folder would write the same files.
  get_property(owner GLOBAL PROPERTY "DESGEN_FRAGMENTS_IN:${arg_OUTPUT_DIRECTORY}")
  if(owner)
    list(GET owner 0 owner_name)
    list(GET owner 1 owner_file)
    message(FATAL_ERROR "${call}: ${arg_OUTPUT_DIRECTORY} receives the fragments of "
      "desgen_add_fragments(${owner_name}) in ${owner_file} already.  Give this call "
      "another OUTPUT_DIRECTORY, or link to ${owner_name} where the fragments are needed.")
  endif()
  set_property(GLOBAL PROPERTY "DESGEN_FRAGMENTS_IN:${arg_OUTPUT_DIRECTORY}"
    ${name} ${CMAKE_CURRENT_LIST_FILE})
  # The staging files, in a folder named for what it holds.
  set(staging_dir ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.written)
  set(new_dir ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.new)
  # Made now, so that the build starts no process for them.
  file(MAKE_DIRECTORY ${arg_OUTPUT_DIRECTORY} ${staging_dir} ${new_dir})

  # The known digests, "<sha256>  <file>" a line.  A changed file configures
  # the project again, and so changes the commands that hold them.
  get_property(digests GLOBAL PROPERTY DESGEN_FRAGMENT_DIGESTS)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${digests})
  file(STRINGS ${digests} lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9a-f]+)  (.+)$")
      set(known_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
    endif()
  endforeach()

  set(outputs "")
  set(restore_args "")
  desgen_fragment_pairs(pairs)
  foreach(pair IN LISTS pairs)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 tool)
    list(GET pair 1 file)
    if(NOT TARGET desgen::${tool})
      message(FATAL_ERROR "${call}: no target desgen::${tool} here; "
        "call find_package(desgen CONFIG REQUIRED) or add_subdirectory() on desgen "
        "in this directory or one above it")
    endif()
    # Its path, for the messages.
    set(program $<TARGET_FILE:desgen::${tool}>)
    set(want "${known_${file}}")
    if(NOT want MATCHES "^[0-9a-f]+$")
      message(FATAL_ERROR "${call}: ${digests} holds no digest of ${file}; "
        "it belongs to desgen: install desgen again")
    endif()
    set(output ${arg_OUTPUT_DIRECTORY}/${file})
    set(staging ${staging_dir}/${file})
    set(new ${new_dir}/${file})
    add_custom_command(
      OUTPUT ${staging}
      BYPRODUCTS ${output}
      COMMAND desgen::${tool} ${new}
      COMMAND ${CMAKE_COMMAND} -DDESGEN_CHECK=${file} -DDESGEN_FROM=${new}
        -DDESGEN_STAGING=${staging} -DDESGEN_TO=${output}
        -DDESGEN_SHA256=${want} -DDESGEN_PROGRAM=${program}
        -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPENDS desgen::${tool} ${digests}
      COMMENT "Generating ${file} with ${tool}"
      VERBATIM)
    list(APPEND outputs ${staging})
    list(APPEND restore_args -DDESGEN_SHA256_${file}=${want} -DDESGEN_PROGRAM_${file}=${program})
  endforeach()

  if(CMAKE_GENERATOR MATCHES "Ninja")
    add_custom_target(${name}_files ALL DEPENDS ${outputs})
  else()
    add_custom_target(${name}_files ALL
      COMMAND ${CMAKE_COMMAND} -DDESGEN_RESTORE_FROM=${staging_dir}
        -DDESGEN_RESTORE_TO=${arg_OUTPUT_DIRECTORY} ${restore_args}
        -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPENDS ${outputs}
      VERBATIM)
  endif()
  add_library(${name} INTERFACE)
  # SYSTEM: the tables are two-dimensional arrays set from one flat list,
  # which -Wall reports (-Wmissing-braces); that format is fixed.
  target_include_directories(${name} SYSTEM INTERFACE ${arg_OUTPUT_DIRECTORY})
  add_dependencies(${name} ${name}_files)
  if(arg_TARGET)
    target_include_directories(${arg_TARGET} SYSTEM PRIVATE $<BUILD_INTERFACE:${arg_OUTPUT_DIRECTORY}>)
    add_dependencies(${arg_TARGET} ${name}_files)
  endif()
endfunction()

# The digests that desgen_add_fragments checks against: those of the
# installed package, which sets this property first, or the source tree's.
get_property(desgen_digests_set GLOBAL PROPERTY DESGEN_FRAGMENT_DIGESTS SET)
if(NOT desgen_digests_set)
  set_property(GLOBAL PROPERTY DESGEN_FRAGMENT_DIGESTS ${CMAKE_CURRENT_LIST_DIR}/fragments.sha256)
endif()
unset(desgen_digests_set)

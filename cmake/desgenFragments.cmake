# desgen_add_fragments(<name> [OUTPUT_DIRECTORY <dir>])
#
# Runs the six generators into <dir> (default: <current binary dir>/<name>)
# and makes <name> an INTERFACE library whose include directory, a SYSTEM
# one, holds the fragments; <name>_files is the custom target that writes
# them.
#
# Each generator writes into a file of the same name in a folder of the
# build's own (CMakeFiles/<name>.written/), and the fragment takes the new
# text only when it differs: a generator that is relinked but writes the same
# bytes leaves the fragment and its time stamp alone, so nothing that
# includes it is compiled again.  That first file is the rule's output, so
# the next build has nothing to do.  A fragment is written again when its
# generator changes, and only then.  Ninja also writes a fragment again that
# is gone; for the other generators <name>_files puts it back, in one CMake
# process at each build.
#
# Which programs run is settled where the generators come from:
#  - with the installed package (find_package(desgen CONFIG)), the imported
#    executables desgen::<program>;
#  - with desgen's sources in the build (add_subdirectory, FetchContent),
#    the programs that desgen's CMakeLists chose for this machine and
#    recorded in the global properties DESGEN_PROGRAM_<program>,
#    DESGEN_PROGRAM_LAUNCHER and DESGEN_PROGRAM_TARGETS.

# Run as a script, the file puts back fragments that are gone, for the
# generators other than Ninja, which do not see that a byproduct is missing:
#   cmake -DDESGEN_RESTORE_FROM=<written dir> -DDESGEN_RESTORE_TO=<dir>
#         -P desgenFragments.cmake
# A fragment that is there and the same is left alone, time stamp and all.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED DESGEN_RESTORE_FROM)
  file(MAKE_DIRECTORY ${DESGEN_RESTORE_TO})
  foreach(file IN ITEMS key_perm.h s_adj.h odd_parity.h ip.inc fp.inc p.inc)
    if(EXISTS ${DESGEN_RESTORE_FROM}/${file})
      file(COPY_FILE ${DESGEN_RESTORE_FROM}/${file} ${DESGEN_RESTORE_TO}/${file} ONLY_IF_DIFFERENT)
    endif()
  endforeach()
  return()
endif()

include_guard(GLOBAL)

# desgen_foreign_program(<var> <program>)
#
# Sets <var> to true when <program> cannot be a program of this machine: on
# a machine whose CMake is an ELF file, anything but a script ("#!") or an
# ELF file of the same class, byte order and machine (bytes 4, 5, 18 and 19
# of the header; 32-bit x86 also passes on 64-bit x86).  Such a file is not
# started: the system refuses it, and then the command runner, like a shell,
# would read its bytes as a shell script.
function(desgen_foreign_program var program)
  set(${var} FALSE PARENT_SCOPE)
  file(READ "${program}" head LIMIT 20 HEX)
  file(READ "${CMAKE_COMMAND}" own LIMIT 20 HEX)
  if(NOT own MATCHES "^7f454c46" OR head MATCHES "^2321")
    return()
  endif()
  if(NOT head MATCHES "^7f454c46")
    set(${var} TRUE PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${head}" 8 4 head_kind)
  string(SUBSTRING "${head}" 36 4 head_machine)
  string(SUBSTRING "${own}" 8 4 own_kind)
  string(SUBSTRING "${own}" 36 4 own_machine)
  if(head_kind STREQUAL "0101" AND head_machine STREQUAL "0300" AND own_machine STREQUAL "3e00")
    return()
  endif()
  if(NOT head_kind STREQUAL own_kind OR NOT head_machine STREQUAL own_machine)
    set(${var} TRUE PARENT_SCOPE)
  endif()
endfunction()

# desgen_program_problem(<var> <program> <how to fix>)
#
# Runs <program> with no arguments, as the build will run it, and expects
# what every generator does then: status 1 and the usage line.  Sets <var>
# to "" when it does, and otherwise to a message that names the program and
# says how to fix it.
function(desgen_program_problem var program fix)
  set(problem "")
  set(foreign FALSE)
  if(NOT EXISTS "${program}")
    set(problem "is missing")
  else()
    desgen_foreign_program(foreign "${program}")
  endif()
  if(foreign)
    set(problem "was built for another machine and cannot run on this one")
  elseif(NOT problem)
    execute_process(COMMAND "${program}"
      RESULT_VARIABLE status
      OUTPUT_VARIABLE out
      ERROR_VARIABLE err
      TIMEOUT 30)
    if(NOT status MATCHES "^[0-9]+$")
      set(problem "cannot be started here (${status})")
    elseif(NOT status STREQUAL "1" OR NOT err MATCHES "usage: [^\n]* \\[-debug\\] filename\n")
      string(CONCAT problem "does not run on this machine: without arguments it gave "
        "status ${status} and no usage line, so it may have been built for another machine")
    endif()
  endif()
  if(problem)
    set(${var} "desgen: the generator ${program} ${problem}.  ${fix}" PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

function(desgen_add_fragments name)
  # A misuse stops the configure step with a message that starts with the
  # call and its file; CMake's call stack under it gives the line.
  set(call "desgen_add_fragments(${name}) in ${CMAKE_CURRENT_LIST_FILE}")
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${call}: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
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
  set(written_dir ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.written)
  # Made now, so that the build starts no process for them.
  file(MAKE_DIRECTORY ${arg_OUTPUT_DIRECTORY} ${written_dir})

  get_property(in_tree GLOBAL PROPERTY DESGEN_PROGRAM_schedgen SET)
  get_property(launcher GLOBAL PROPERTY DESGEN_PROGRAM_LAUNCHER)
  get_property(depends_on GLOBAL PROPERTY DESGEN_PROGRAM_TARGETS)

  set(outputs "")
  foreach(pair IN ITEMS schedgen=key_perm.h boxgen=s_adj.h paritygen=odd_parity.h
                        entrygen=ip.inc tailgen=fp.inc mixgen=p.inc)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 tool)
    list(GET pair 1 file)
    if(in_tree)
      get_property(program GLOBAL PROPERTY DESGEN_PROGRAM_${tool})
    elseif(TARGET desgen::${tool})
      # The program's file, to run and to depend on, as the in-tree routes
      # name theirs.  (In COMMAND CMake would put an imported program's path
      # in place of its plain name too, in cross builds as well.)
      set(program $<TARGET_FILE:desgen::${tool}>)
    else()
      message(FATAL_ERROR "${call}: no target desgen::${tool} here; "
        "call find_package(desgen CONFIG REQUIRED) or add_subdirectory() on desgen "
        "in this directory or one above it")
    endif()
    set(output ${arg_OUTPUT_DIRECTORY}/${file})
    set(written ${written_dir}/${file})
    add_custom_command(
      OUTPUT ${written}
      BYPRODUCTS ${output}
      COMMAND ${launcher} ${program} ${written}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${written} ${output}
      DEPENDS ${program}
      COMMENT "Generating ${file} with ${tool}"
      VERBATIM)
    list(APPEND outputs ${written})
  endforeach()

  if(CMAKE_GENERATOR MATCHES "Ninja")
    add_custom_target(${name}_files ALL DEPENDS ${outputs})
  else()
    add_custom_target(${name}_files ALL
      COMMAND ${CMAKE_COMMAND} -DDESGEN_RESTORE_FROM=${written_dir}
        -DDESGEN_RESTORE_TO=${arg_OUTPUT_DIRECTORY}
        -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPENDS ${outputs}
      VERBATIM)
  endif()
  if(depends_on)
    add_dependencies(${name}_files ${depends_on})
  endif()
  add_library(${name} INTERFACE)
  # SYSTEM: the tables are two-dimensional arrays set from one flat list,
  # which -Wall reports (-Wmissing-braces); that format is fixed.
  target_include_directories(${name} SYSTEM INTERFACE ${arg_OUTPUT_DIRECTORY})
  add_dependencies(${name} ${name}_files)
endfunction()

# desgen_add_fragments(<name> [OUTPUT_DIRECTORY <dir>] [TARGET <target>])
#
# Writes the six fragments into <dir> (default: <current binary dir>/<name>)
# and makes <name> an INTERFACE library whose include directory, a SYSTEM
# one, holds them; <name>_files is the custom target that writes them.  With
# TARGET, <dir> is also a SYSTEM PRIVATE include directory of <target> (an
# existing target of this project that compiles), for its build only, and
# <target> waits for <name>_files: nothing of the fragments is in what
# <target> links or exports, so a library installed with install(EXPORT)
# needs no desgen where it is used.
#
# One command writes the six: desgen-fragments, which runs each generator,
# checks its file against the known digest and puts a fragment in place only
# when its bytes differ (see desgen-fragments(1)), so that a run that changes
# nothing compiles nothing again.  Its command line names the generators,
# the digests, the stamp CMakeFiles/<name>.stamp that it writes after a run
# that succeeded, and CMakeFiles/<name>.staging, where its staging folder
# goes, so that a build killed outright leaves nothing beside the
# fragments.  It runs when the stamp is missing or older than a
# program or the digests, and when a fragment is missing:
#  - for Ninja the fragments are its byproducts; Ninja also runs it when the
#    command changed, and compiles a fragment edited by hand as edited until
#    then;
#  - for the other generators the fragments are what the stamp depends on,
#    made by a rule that does nothing, so that one edited by hand (newer)
#    or missing runs it too.
#
# The programs that run are desgen::desgen-fragments and desgen::<program>,
# settled where the generators come from: the installed package's imported
# executables (find_package(desgen CONFIG)), or, with desgen's sources in
# the build (add_subdirectory, FetchContent), the names that desgen's
# CMakeLists gives the programs it chose for this machine (see
# desgenHostTools.cmake).  CMake runs desgen::desgen-fragments through its
# emulator where it has one, and desgen-fragments then starts each generator
# through the same emulator (the global property DESGEN_EMULATOR).
include_guard(GLOBAL)

# The table of the six, one DESGEN_GENERATOR(<program>, <variable>,
# <fragment>) line each, which desgen-fragments compiles in: the installed
# package's (<datadir>/desgen/generators.def), whose config sets this
# property first, or the source tree's.
get_property(desgen_table_set GLOBAL PROPERTY DESGEN_GENERATOR_TABLE SET)
if(NOT desgen_table_set)
  set_property(GLOBAL PROPERTY DESGEN_GENERATOR_TABLE ${CMAKE_CURRENT_LIST_DIR}/../support/generators.def)
endif()
unset(desgen_table_set)

# desgen_read_generators(<programs> <variables> <fragments>): the six's
# programs, the variables that name another file for each, and the
# fragments they write, each a list in the table's order.
function(desgen_read_generators programs variables fragments)
  get_property(table GLOBAL PROPERTY DESGEN_GENERATOR_TABLE)
  file(STRINGS "${table}" lines REGEX "^DESGEN_GENERATOR\\(")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
  set(names "")
  set(vars "")
  set(files "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^DESGEN_GENERATOR\\(([a-z][a-z0-9_]*), ([A-Z][A-Z0-9_]*), ([A-Za-z0-9_.]+)\\)$")
      message(FATAL_ERROR "desgen: ${table}: not a generator: ${line}")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
    list(APPEND vars ${CMAKE_MATCH_2})
    list(APPEND files ${CMAKE_MATCH_3})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "desgen: ${table} lists no generator")
  endif()
  set(${programs} ${names} PARENT_SCOPE)
  set(${variables} ${vars} PARENT_SCOPE)
  set(${fragments} ${files} PARENT_SCOPE)
endfunction()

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
    set(name_one "Name a library or executable made with add_library() or add_executable() before this call")
    if("${arg_TARGET}" STREQUAL "")
      set(problem "TARGET is given no target.  ${name_one}")
    elseif(NOT TARGET ${arg_TARGET})
      set(problem "TARGET ${arg_TARGET} is no target here.  ${name_one}")
    else()
      get_target_property(imported ${arg_TARGET} IMPORTED)
      get_target_property(aliased ${arg_TARGET} ALIASED_TARGET)
      get_target_property(type ${arg_TARGET} TYPE)
      # An alias takes no include directories of its own.
      if(aliased)
        set(problem "TARGET ${arg_TARGET} is an alias of ${aliased}.  Name ${aliased}, the target itself")
      elseif(imported OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        set(problem "TARGET ${arg_TARGET} is no library or executable that this project compiles.  ${name_one}")
      endif()
    endif()
    if(problem)
      message(FATAL_ERROR "${call}: ${problem}.")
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
  # Made now, so that the build starts no process for it.
  file(MAKE_DIRECTORY ${arg_OUTPUT_DIRECTORY})

  set(command desgen::desgen-fragments)
  set(programs desgen::desgen-fragments)
  set(outputs "")
  desgen_read_generators(tools variables files)
  foreach(tool file IN ZIP_LISTS tools files)
    list(APPEND command --${tool}=$<TARGET_FILE:desgen::${tool}>)
    list(APPEND programs desgen::${tool})
    list(APPEND outputs ${arg_OUTPUT_DIRECTORY}/${file})
  endforeach()
  foreach(program IN LISTS programs)
    if(NOT TARGET ${program})
      message(FATAL_ERROR "${call}: no target ${program} here; "
        "call find_package(desgen CONFIG REQUIRED) or add_subdirectory() on desgen "
        "in this directory or one above it")
    endif()
  endforeach()
  get_property(digests GLOBAL PROPERTY DESGEN_FRAGMENT_DIGESTS)
  get_property(emulator GLOBAL PROPERTY DESGEN_EMULATOR)
  list(TRANSFORM emulator PREPEND --emulator=)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.stamp)
  set(staging ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.staging)
  list(APPEND command --digests=${digests} ${emulator} --stamp=${stamp} --staging-in=${staging}
    -- ${arg_OUTPUT_DIRECTORY})

  set(depends ${programs} ${digests})
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(byproducts BYPRODUCTS ${outputs})
  else()
    # make's rule for a fragment that is missing, which makes the stamp out
    # of date; one each, as a rule of many outputs touches the others.
    foreach(output IN LISTS outputs)
      add_custom_command(OUTPUT ${output} COMMAND ${CMAKE_COMMAND} -E true COMMENT "" VERBATIM)
    endforeach()
    set(byproducts "")
    list(APPEND depends ${outputs})
  endif()
  add_custom_command(
    OUTPUT ${stamp}
    ${byproducts}
    COMMAND ${command}
    DEPENDS ${depends}
    COMMENT "Writing the fragments of ${name}"
    VERBATIM)
  add_custom_target(${name}_files ALL DEPENDS ${stamp})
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

# desgen_add_fragments(<name> [OUTPUT_DIRECTORY <dir>])
#
# Runs the six generators into <dir> (default: <current binary dir>/<name>)
# and makes <name> an INTERFACE library whose include directory holds the
# fragments; <name>_files is the custom target that writes them.  Each file
# depends on its generator's executable as a file, so it is written again when
# that generator changes, and only then.
#
# The generators are the targets desgen::<program>: the in-tree executables
# (through their ALIAS names) when desgen is part of the build, the imported
# executables of the installed package after find_package(desgen CONFIG).
# Either way COMMAND turns the name into the program's path (and, in-tree,
# orders the build after the program), and DEPENDS names the program's file
# through $<TARGET_FILE:...>, which means the same for both kinds of target.
include_guard(GLOBAL)

function(desgen_add_fragments name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "desgen_add_fragments: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})
  endif()
  cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIRECTORY BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} NORMALIZE)

  set(outputs "")
  foreach(pair IN ITEMS schedgen=key_perm.h boxgen=s_adj.h paritygen=odd_parity.h
                        entrygen=ip.inc tailgen=fp.inc mixgen=p.inc)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 tool)
    list(GET pair 1 file)
    if(NOT TARGET desgen::${tool})
      message(FATAL_ERROR "desgen_add_fragments: no target desgen::${tool} here; "
        "call find_package(desgen CONFIG REQUIRED) or add_subdirectory() on desgen "
        "in this directory or one above it")
    endif()
    set(output ${arg_OUTPUT_DIRECTORY}/${file})
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_OUTPUT_DIRECTORY}
      COMMAND desgen::${tool} ${output}
      DEPENDS $<TARGET_FILE:desgen::${tool}>
      COMMENT "Generating ${file} with ${tool}"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()

  add_custom_target(${name}_files ALL DEPENDS ${outputs})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${arg_OUTPUT_DIRECTORY})
  add_dependencies(${name} ${name}_files)
endfunction()

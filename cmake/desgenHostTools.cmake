# Chooses the generators, and desgen-fragments that runs them, for
# desgen_add_fragments to run during this build, and checks at configure
# time that they start on this machine.
#
# The programs must run on the build machine, which need not be the machine
# the build is for:
#  - DESGEN_HOST_TOOLS_DIR names a folder of host programs, the six and
#    desgen-fragments side by side as the bin/ of a desgen build tree holds
#    them (a native build's, or the nested build's of another cross build):
#    those run, and nothing else is built for it;
#  - a build that is not cross-compiling runs the programs it builds;
#  - a cross build with DESGEN_USE_CROSSCOMPILING_EMULATOR on runs the
#    programs it builds through CMAKE_CROSSCOMPILING_EMULATOR;
#  - any other cross build builds the generators a second time for the
#    build machine, in a nested build in <build dir>/host-tools, configured
#    and built now and brought up to date by a build that follows a change
#    of desgen's sources or the loss of host-tools/ (target
#    desgen_host_tools), and runs those; a damaged nested build is mended
#    with the same settings.
# Either way the programs built for the target are the ones installed.
#
# The choice is handed to desgen_add_fragments, and to the including
# project, as the names desgen::<program> (see desgen_use_programs), with
# the emulator that starts them, if any, as the global property
# DESGEN_EMULATOR.
#
# Run as a script, the file brings the nested build up to date at build
# time, as the configure step recorded it:
#   cmake -DDESGEN_HOST_TOOLS_SETTINGS=<settings file> -P desgenHostTools.cmake

# desgen_update_host_tools(<fresh>)
#
# Builds the nested build desgen_host_dir with desgen_host_build, having
# configured it first with desgen_host_configure when <fresh> is true or its
# cache is gone, all run through desgen_host_env.  A nested build that fails
# although nothing made it afresh may have been damaged (files deleted by
# hand, a cache lost): it is configured afresh with the same settings and
# built once more.  A failure after that stops with desgen_host_fix.  Run as
# a script the nested build's output is shown as it comes; otherwise it is
# shown only when it fails.
function(desgen_update_host_tools fresh)
  set(capture OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(capture "")
  endif()
  set(what "desgen: the nested build of the generators for this machine, in ${desgen_host_dir},")
  if(NOT fresh AND EXISTS ${desgen_host_dir}/CMakeCache.txt)
    execute_process(COMMAND ${desgen_host_env} ${desgen_host_build} RESULT_VARIABLE status ${capture})
    if(status STREQUAL "0")
      return()
    endif()
    message(STATUS "desgen: the nested build in ${desgen_host_dir} failed; "
      "configuring it afresh with the same settings")
  endif()
  execute_process(COMMAND ${desgen_host_env} ${desgen_host_configure}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE log
    ERROR_VARIABLE log)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${what} could not be configured:\n${log}\n${desgen_host_fix}")
  endif()
  execute_process(COMMAND ${desgen_host_env} ${desgen_host_build} RESULT_VARIABLE status ${capture})
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${what} failed, also when configured afresh:\n${log}\n${desgen_host_fix}  "
      "If the settings are right, remove ${desgen_host_dir} and configure again.")
  endif()
endfunction()

# The nested build uses this machine's default compiler: nothing of the
# cross build's toolchain may reach it through these environment variables.
set(desgen_host_unset CMAKE_TOOLCHAIN_FILE CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED DESGEN_HOST_TOOLS_SETTINGS)
  include(${DESGEN_HOST_TOOLS_SETTINGS})
  foreach(name IN LISTS desgen_host_unset)
    unset(ENV{${name}})
  endforeach()
  set(desgen_host_env "")
  desgen_update_host_tools(FALSE)
  return()
endif()

include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/desgenProgramChecks.cmake)

set(DESGEN_HOST_TOOLS_DIR "" CACHE PATH
  "A folder of the six generators and desgen-fragments built for this machine (a desgen build tree's bin/), run instead of building them")
option(DESGEN_USE_CROSSCOMPILING_EMULATOR
  "When cross-compiling, run the generators built for the target through CMAKE_CROSSCOMPILING_EMULATOR" OFF)
set(DESGEN_HOST_CMAKE_ARGS "" CACHE STRING
  "Extra arguments for configuring the nested build of the host generators (a list)")

# The sources of the program that the configure step builds and runs, of
# desgen-fragments' own rule of which programs run here.
set(desgen_start_probe_sources
  ${CMAKE_CURRENT_LIST_DIR}/../generators/desgen-fragments/start_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../generators/desgen-fragments/program_kind.cpp)
set(desgen_start_probe_includes
  ${CMAKE_CURRENT_LIST_DIR}/../generators/desgen-fragments ${CMAKE_CURRENT_LIST_DIR}/../support)

# Builds a program as the generators will be built, which tells as
# desgen-fragments does whether it runs here (start_probe.cpp), and runs it
# as they will be run; stops the configure step if it does not start or
# is a program of another machine.
function(desgen_check_built_programs_start fix)
  set(key "${CMAKE_CXX_COMPILER};${CMAKE_CROSSCOMPILING_EMULATOR}")
  if(DESGEN_PROGRAMS_START_CHECKED STREQUAL key)
    return()
  endif()
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/desgen_start_probe${CMAKE_EXECUTABLE_SUFFIX})
  try_compile(compile_ok
    SOURCES ${desgen_start_probe_sources}
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${desgen_start_probe_includes}"
    CXX_STANDARD 17
    NO_CACHE
    OUTPUT_VARIABLE compile_log
    COPY_FILE ${probe}
    COPY_FILE_ERROR copy_error)
  if(NOT compile_ok)
    message(FATAL_ERROR "desgen: ${CMAKE_CXX_COMPILER} cannot build a program:\n${compile_log}")
  endif()
  if(copy_error)
    message(FATAL_ERROR "desgen: ${CMAKE_CXX_COMPILER} built a program that is not where a "
      "program of this machine would be, so it builds for another machine and the "
      "generators could not run during the build.  ${fix}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # The emulator is a program of this machine, so it is safe to start.
    set(through " through ${CMAKE_CROSSCOMPILING_EMULATOR}")
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${probe} emulated
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT 30)
    set(not_started "")
    if(NOT status MATCHES "^[0-9]+$")
      set(not_started "${status}")
    endif()
  else()
    set(through "")
    desgen_start(status said ${probe})
    desgen_start_failure(not_started "${status}" "${said}" ${probe})
  endif()
  if(status STREQUAL "2" AND NOT CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "desgen: a program built here, ${probe}, is a program for "
      "another machine, so the generators could not run during the build.  ${fix}")
  endif()
  if(not_started)
    set(gave "${not_started}")
  else()
    set(gave "it gave ${status} where it returns 1")
  endif()
  if(NOT status STREQUAL "1")
    message(FATAL_ERROR "desgen: a program built here, ${probe}, does not start on this "
      "machine${through} (${gave}), so the generators could not run during the build.  ${fix}")
  endif()
  set(DESGEN_PROGRAMS_START_CHECKED "${key}" CACHE INTERNAL "")
endfunction()

# Makes desgen::<program> name what desgen_add_fragments and the including
# project's custom commands run: with <dir> empty an alias of the program
# built here (CMake starts it through the target's CROSSCOMPILING_EMULATOR
# when named in COMMAND), otherwise an imported executable in <dir> that
# waits for <targets>, as an installed package's does.  The programs built
# here keep their own names; they are the ones installed.
function(desgen_use_programs dir targets)
  foreach(tool IN LISTS DESGEN_GENERATORS ITEMS desgen-fragments)
    if(dir STREQUAL "")
      add_executable(desgen::${tool} ALIAS ${tool})
    else()
      add_executable(desgen::${tool} IMPORTED GLOBAL)
      set_target_properties(desgen::${tool} PROPERTIES
        IMPORTED_LOCATION ${dir}/${tool}${desgen_host_suffix})
      if(targets)
        add_dependencies(desgen::${tool} ${targets})
      endif()
    endif()
  endforeach()
endfunction()

# Stops the configure step unless every program in <dir> starts here.
function(desgen_check_host_programs dir fix)
  desgen_probe_programs(problem ${dir} ${dir} "${fix}")
  if(problem)
    message(FATAL_ERROR "${problem}")
  endif()
endfunction()

if(CMAKE_HOST_WIN32)
  set(desgen_host_suffix .exe)
else()
  set(desgen_host_suffix "")
endif()

if(DESGEN_HOST_TOOLS_DIR)
  cmake_path(ABSOLUTE_PATH DESGEN_HOST_TOOLS_DIR NORMALIZE OUTPUT_VARIABLE dir)
  desgen_check_host_programs(${dir}
    "Set DESGEN_HOST_TOOLS_DIR to a folder of generators built for this machine, the six and desgen-fragments side by side as the bin/ of a desgen build tree holds them, or clear it to have them built.")
  desgen_use_programs(${dir} "")

elseif(NOT CMAKE_CROSSCOMPILING)
  desgen_check_built_programs_start(
    "If the compiler builds for another machine, use a toolchain file that sets CMAKE_SYSTEM_NAME, so that desgen builds its generators for this machine too, or set DESGEN_HOST_TOOLS_DIR to a folder of generators built for this machine.")
  desgen_use_programs("" "")

elseif(DESGEN_USE_CROSSCOMPILING_EMULATOR)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "desgen: DESGEN_USE_CROSSCOMPILING_EMULATOR is on but "
      "CMAKE_CROSSCOMPILING_EMULATOR is not set; set it, or turn "
      "DESGEN_USE_CROSSCOMPILING_EMULATOR off to have the generators built for this machine.")
  endif()
  desgen_check_built_programs_start(
    "Set CMAKE_CROSSCOMPILING_EMULATOR to a command that runs programs of the target here, or turn DESGEN_USE_CROSSCOMPILING_EMULATOR off to have the generators built for this machine.")
  desgen_use_programs("" "")
  set_property(GLOBAL PROPERTY DESGEN_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})

else()
  set(desgen_host_dir ${PROJECT_BINARY_DIR}/host-tools)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(host_bin ${desgen_host_dir}/bin/Release)
  else()
    set(host_bin ${desgen_host_dir}/bin)
  endif()
  set(desgen_host_env ${desgen_host_unset})
  list(TRANSFORM desgen_host_env PREPEND --unset=)
  set(desgen_host_env ${CMAKE_COMMAND} -E env ${desgen_host_env})
  set(make_program "")
  if(CMAKE_MAKE_PROGRAM)
    set(make_program -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM})
  endif()
  # Warnings stop the nested build where they stop this one.
  set(warnings_as_errors "")
  if(DEFINED CMAKE_COMPILE_WARNING_AS_ERROR)
    set(warnings_as_errors -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR})
  endif()
  set(desgen_host_configure ${CMAKE_COMMAND} --fresh
    -S ${PROJECT_SOURCE_DIR} -B ${desgen_host_dir} -G ${CMAKE_GENERATOR} ${make_program}
    -DCMAKE_BUILD_TYPE=Release -DDESGEN_HOST_TOOLS_ONLY=ON ${warnings_as_errors}
    ${DESGEN_HOST_CMAKE_ARGS})
  set(desgen_host_build ${CMAKE_COMMAND} --build ${desgen_host_dir} --config Release)
  set(desgen_host_fix "Set DESGEN_HOST_CMAKE_ARGS (for instance -DCMAKE_CXX_COMPILER=<a compiler for this machine>) for the nested build, or DESGEN_HOST_TOOLS_DIR to a folder of generators built for this machine.")
  # What the build step needs to do the same.
  set(settings_file ${PROJECT_BINARY_DIR}/CMakeFiles/desgen_host_tools.cmake)
  file(WRITE ${settings_file}
    "set(desgen_host_dir [==[${desgen_host_dir}]==])\n"
    "set(desgen_host_configure [==[${desgen_host_configure}]==])\n"
    "set(desgen_host_build [==[${desgen_host_build}]==])\n"
    "set(desgen_host_fix [==[${desgen_host_fix}]==])\n")

  # Configured afresh when it is new or its settings have changed.
  set(host_settings "${CMAKE_GENERATOR};${CMAKE_MAKE_PROGRAM};${warnings_as_errors};${DESGEN_HOST_CMAKE_ARGS}")
  set(fresh FALSE)
  if(NOT DESGEN_HOST_CONFIGURED_WITH STREQUAL host_settings)
    set(fresh TRUE)
  endif()
  message(STATUS "desgen: building the generators for the build machine in ${desgen_host_dir}")
  unset(DESGEN_HOST_CONFIGURED_WITH CACHE)
  desgen_update_host_tools(${fresh})
  set(DESGEN_HOST_CONFIGURED_WITH "${host_settings}" CACHE INTERNAL "")

  set(host_programs ${DESGEN_GENERATORS} desgen-fragments)
  list(TRANSFORM host_programs PREPEND ${host_bin}/)
  list(TRANSFORM host_programs APPEND "${desgen_host_suffix}")
  # The programs are tried once, and when one does not start (a link that
  # was killed half way leaves one that looks up to date), all are built
  # again and tried once more: one that still does not start was built for
  # another machine.
  desgen_probe_programs(problem ${host_bin} ${host_bin} "")
  if(problem)
    message(STATUS "desgen: building the programs for the build machine again: ${problem}")
    file(REMOVE ${host_programs})
    desgen_update_host_tools(FALSE)
    desgen_check_host_programs(${host_bin} "${desgen_host_fix}")
  endif()

  # Run when one of desgen's own sources has changed since the last run, not
  # at every build: a cross build with nothing changed has nothing to do.
  # The sources are those of now and, through the stamp's depfile, those of
  # the last run.  The nested build relinks a program only when its sources
  # changed, and a fragment is written again only then.  A change of the
  # nested build's settings takes effect when the including project is
  # configured again, as above.
  include(${CMAKE_CURRENT_LIST_DIR}/desgenHostSources.cmake)
  desgen_host_sources(host_sources ${PROJECT_SOURCE_DIR})
  # The stamp lives in the nested build's folder: a folder that is gone
  # takes it along, and the next build makes the folder again.
  set(host_stamp ${desgen_host_dir}/desgen_host_tools.stamp)
  add_custom_command(
    OUTPUT ${host_stamp}
    BYPRODUCTS ${host_programs}
    DEPENDS ${host_sources}
    COMMAND ${CMAKE_COMMAND} -DDESGEN_HOST_TOOLS_SETTINGS=${settings_file}
      -P ${CMAKE_CURRENT_LIST_FILE}
    COMMAND ${CMAKE_COMMAND} -DDESGEN_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DDESGEN_STAMP=${host_stamp}
      -P ${CMAKE_CURRENT_LIST_DIR}/desgenHostSources.cmake
    DEPFILE ${host_stamp}.d
    COMMENT "Bringing the generators for the build machine up to date"
    USES_TERMINAL
    VERBATIM)
  add_custom_target(desgen_host_tools DEPENDS ${host_stamp})
  desgen_use_programs(${host_bin} desgen_host_tools)
endif()

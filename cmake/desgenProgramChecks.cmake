# The checks that the programs a build will run start on this machine,
# which the configure step makes before any build runs one.  Which programs
# run here is for desgen-fragments --probe to say, of the generators and of
# itself (a foreign one that starts through binfmt_misc refuses itself, see
# program_kind.h); CMake only starts it and reads its answer:
#   desgen_start(<status> <said> <program> <argument>...)
#                                        runs a program, never as a script
#   desgen_probe_programs(<var> <dir> <programs dir> <how to fix>)
#                                        whether desgen-fragments in <dir>
#                                        and the six in <programs dir> run
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/desgenFragments.cmake)

# desgen_start(<status> <said> <program> <argument>...)
#
# Runs <program> with the arguments and sets <status> to its exit status
# (or execute_process's word where it cannot start) and <said> to what it
# wrote on standard error, stripped.  CMake's process runner hands a file
# that the system does not start to /bin/sh as a script, which would read
# the bytes of a program of another machine as commands; so where there is
# a /bin/sh the program is started by its exec, which refuses a file of
# another machine's program with status 126 (127 where the file or its
# loader is missing) and says why.
function(desgen_start status said program)
  set(command ${program} ${ARGN})
  if(CMAKE_HOST_UNIX AND EXISTS /bin/sh)
    set(command /bin/sh -c "exec \"\$0\" \"\$@\"" ${command})
  endif()
  execute_process(COMMAND ${command}
    RESULT_VARIABLE result
    OUTPUT_QUIET
    ERROR_VARIABLE err
    TIMEOUT 30)
  string(STRIP "${err}" err)
  set(${status} "${result}" PARENT_SCOPE)
  set(${said} "${err}" PARENT_SCOPE)
endfunction()

# desgen_start_failure(<var> <status> <said> <program>): sets <var> to why
# the system did not start <program>, run by desgen_start, and otherwise to
# "": execute_process's word, or the shell's reason, the end of its last
# line after "<program>: " (status 126 or 127: "Exec format error", "not
# found").  A line with a line number there is a script's own.
function(desgen_start_failure var status said program)
  set(why "")
  if(NOT status MATCHES "^[0-9]+$")
    set(why "${status}")
  elseif(status MATCHES "^12[67]$" AND NOT said MATCHES "^desgen: ")
    string(REGEX REPLACE ".*\n" "" last "${said}")
    string(FIND "${last}" "${program}: " at REVERSE)
    if(at GREATER_EQUAL 0)
      string(LENGTH "${program}: " skip)
      math(EXPR at "${at} + ${skip}")
      string(SUBSTRING "${last}" ${at} -1 why)
      if(why MATCHES "^(line )?[0-9]")
        set(why "")
      endif()
    endif()
  endif()
  set(${var} "${why}" PARENT_SCOPE)
endfunction()

# desgen_probe_programs(<var> <dir> <programs dir> <how to fix>)
#
# Sets <var> to "" when desgen-fragments in <dir> and the six generators in
# <programs dir> run here, and otherwise to the message that names the first program that
# does not, says what the file is, and then <how to fix>: CMake's own where
# desgen-fragments is missing, a folder or an empty file (which a shell
# would run as an empty script) or does not start, and otherwise the first
# sentence of the line of desgen-fragments --probe, which refuses itself
# and the generators.
function(desgen_probe_programs var dir programs_dir fix)
  if(CMAKE_HOST_WIN32)
    set(suffix .exe)
  else()
    set(suffix "")
  endif()
  set(front_door ${dir}/desgen-fragments${suffix})
  set(problem "")
  if(NOT EXISTS "${front_door}")
    set(problem "is missing")
  elseif(IS_DIRECTORY "${front_door}")
    set(problem "is a folder, not a program")
  else()
    file(SIZE "${front_door}" size)
    if(size EQUAL 0)
      set(problem "is an empty file, not a program")
    endif()
  endif()
  if(problem)
    set(message "desgen: the program ${front_door} ${problem}.  ${fix}")
  else()
    set(arguments --probe)
    desgen_read_generators(tools variables files)
    foreach(tool IN LISTS tools)
      list(APPEND arguments --${tool}=${programs_dir}/${tool}${suffix})
    endforeach()
    desgen_start(status said ${front_door} ${arguments})
    desgen_start_failure(not_started "${status}" "${said}" ${front_door})
    # Its line's first sentence, which says what the file is.
    string(FIND "${said}" ".  " end)
    if(status STREQUAL "0")
      set(message "")
    elseif(status STREQUAL "1" AND said MATCHES "^desgen: [^\n]*$" AND end GREATER 0)
      string(SUBSTRING "${said}" 0 ${end} said)
      set(message "${said}.  ${fix}")
    elseif(not_started)
      set(message "desgen: the program ${front_door} cannot be started on this machine (${not_started}), so it may have been built for another machine.  ${fix}")
    else()
      if(said STREQUAL "")
        set(said "nothing")
      else()
        set(said "\"${said}\"")
      endif()
      set(message "desgen: the program ${front_door} does not answer --probe as desgen-fragments does: it gave status ${status} and said ${said}.  ${fix}")
    endif()
  endif()
  string(STRIP "${message}" message)
  set(${var} "${message}" PARENT_SCOPE)
endfunction()

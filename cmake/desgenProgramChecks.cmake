# The checks that the programs a build will run start on this machine,
# which the configure step makes before any build runs one.  Whether a file
# is a generator is for desgen-fragments --probe to say; CMake checks only
# what it must before it starts desgen-fragments itself (a foreign one may
# start through binfmt_misc, and would then take its generators for its own
# kind):
#   desgen_program_kind(<var> <file>)    what the file is, from its header
#   desgen_foreign_program(<var> <file>) whether it can run here at all
#   desgen_probe_programs(<var> <dir> <how to fix>)
#                                        whether the programs in <dir> run
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/desgenFragments.cmake)

# The headers of programs, the list that desgen-fragments compiles in: the
# installed package's, whose config sets this property first, or the source
# tree's.
get_property(desgen_headers_set GLOBAL PROPERTY DESGEN_PROGRAM_HEADERS SET)
if(NOT desgen_headers_set)
  set_property(GLOBAL PROPERTY DESGEN_PROGRAM_HEADERS
    ${CMAKE_CURRENT_LIST_DIR}/../support/program_headers.def)
endif()
unset(desgen_headers_set)

# desgen_program_kind(<var> <file>)
#
# Sets <var> to what <file> is, from its first bytes:
#  - "empty": an empty file;
#  - "script": a script ("#!");
#  - "none": no program of any machine (no header of the list);
#  - "foreign": on a machine whose CMake is an ELF file, a program of
#    another machine: another format, or an ELF file of another class, byte
#    order or machine (bytes 4, 5, 18 and 19 of the header; 32-bit x86 also
#    passes on 64-bit x86);
#  - "program": any other program, which may run here.
# A file that is not "script" or "program" is not started: the system
# refuses it, and then the command runner, like a shell, would read its
# bytes as a shell script.
function(desgen_program_kind var file)
  # DESGEN_PROGRAM_HEADER(<format>, <bytes in hex>) a line.
  get_property(list GLOBAL PROPERTY DESGEN_PROGRAM_HEADERS)
  file(STRINGS "${list}" lines REGEX "^DESGEN_PROGRAM_HEADER\\(")
  set(headers "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^DESGEN_PROGRAM_HEADER\\(([a-z0-9_]+), ([0-9a-f]+)\\)$")
      message(FATAL_ERROR "desgen: ${list}: not a header: ${line}")
    endif()
    list(APPEND headers ${CMAKE_MATCH_2})
    if(CMAKE_MATCH_1 STREQUAL "elf")
      set(elf ${CMAKE_MATCH_2})
    endif()
  endforeach()
  list(JOIN headers "|" headers)
  file(READ "${file}" head LIMIT 20 HEX)
  file(READ "${CMAKE_COMMAND}" own LIMIT 20 HEX)
  if(head STREQUAL "")
    set(kind empty)
  elseif(head MATCHES "^2321")
    set(kind script)
  elseif(NOT head MATCHES "^(${headers})")
    set(kind none)
  elseif(NOT own MATCHES "^${elf}")
    set(kind program)
  elseif(NOT head MATCHES "^${elf}")
    set(kind foreign)
  else()
    string(SUBSTRING "${head}" 8 4 head_kind)
    string(SUBSTRING "${head}" 36 4 head_machine)
    string(SUBSTRING "${own}" 8 4 own_kind)
    string(SUBSTRING "${own}" 36 4 own_machine)
    if(head_kind STREQUAL "0101" AND head_machine STREQUAL "0300" AND own_machine STREQUAL "3e00")
      set(kind program)
    elseif(NOT head_kind STREQUAL own_kind OR NOT head_machine STREQUAL own_machine)
      set(kind foreign)
    else()
      set(kind program)
    endif()
  endif()
  set(${var} ${kind} PARENT_SCOPE)
endfunction()

# desgen_foreign_program(<var> <program>): sets <var> to true when
# <program> is nothing that can run here (see desgen_program_kind).
function(desgen_foreign_program var program)
  desgen_program_kind(kind "${program}")
  if(kind MATCHES "^(empty|none|foreign)$")
    set(${var} TRUE PARENT_SCOPE)
  else()
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# desgen_probe_programs(<var> <dir> <how to fix>)
#
# Sets <var> to "" when desgen-fragments and the six generators in <dir>
# run here, and otherwise to the message that names the first program that
# does not, says what the file is, and then <how to fix>: CMake's own for
# desgen-fragments, which it checks as desgen_program_kind tells before it
# starts it, and then that of desgen-fragments --probe for the generators,
# whose first sentence it keeps.
function(desgen_probe_programs var dir fix)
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
    desgen_program_kind(kind "${front_door}")
    if(kind STREQUAL "empty")
      set(problem "is an empty file, not a program")
    elseif(kind STREQUAL "none")
      set(problem "is not a program of any machine (nor a script)")
    elseif(kind STREQUAL "foreign")
      set(problem "was built for another machine and cannot run on this one")
    endif()
  endif()
  if(problem)
    set(message "desgen: the program ${front_door} ${problem}.  ${fix}")
  else()
    set(command ${front_door} --probe)
    desgen_read_generators(tools variables files)
    foreach(tool IN LISTS tools)
      list(APPEND command --${tool}=${dir}/${tool}${suffix})
    endforeach()
    execute_process(COMMAND ${command}
      RESULT_VARIABLE status
      OUTPUT_QUIET
      ERROR_VARIABLE said
      TIMEOUT 30)
    # Its line's first sentence, which says what the file is.
    string(FIND "${said}" ".  " end)
    if(status STREQUAL "0")
      set(message "")
    elseif(status STREQUAL "1" AND said MATCHES "^desgen: [^\n]*\n$" AND end GREATER 0)
      string(SUBSTRING "${said}" 0 ${end} said)
      set(message "${said}.  ${fix}")
    else()
      string(STRIP "${said}" said)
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

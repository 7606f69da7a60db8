# The checks that a file is a generator that runs on this machine, which
# the configure step makes before any build runs one:
#   desgen_program_kind(<var> <file>)    what the file is, from its header
#   desgen_foreign_program(<var> <file>) whether it can run here at all
#   desgen_program_problem(<var> <program> <how to fix>)
#                                        whether it runs as a generator
include_guard(GLOBAL)

# desgen_program_kind(<var> <file>)
#
# Sets <var> to what <file> is, from its first bytes:
#  - "empty": an empty file;
#  - "script": a script ("#!");
#  - "none": no program of any machine (no ELF, PE or Mach-O header);
#  - "foreign": on a machine whose CMake is an ELF file, a program of
#    another machine: another format, or an ELF file of another class, byte
#    order or machine (bytes 4, 5, 18 and 19 of the header; 32-bit x86 also
#    passes on 64-bit x86);
#  - "program": any other program, which may run here.
# A file that is not "script" or "program" is not started: the system
# refuses it, and then the command runner, like a shell, would read its
# bytes as a shell script.
function(desgen_program_kind var file)
  file(READ "${file}" head LIMIT 20 HEX)
  file(READ "${CMAKE_COMMAND}" own LIMIT 20 HEX)
  if(head STREQUAL "")
    set(kind empty)
  elseif(head MATCHES "^2321")
    set(kind script)
  elseif(NOT head MATCHES "^(7f454c46|4d5a|feedfac[ef]|c[ef]faedfe|cafebabe)")
    set(kind none)
  elseif(NOT own MATCHES "^7f454c46")
    set(kind program)
  elseif(NOT head MATCHES "^7f454c46")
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

# desgen_program_problem(<var> <program> <how to fix>)
#
# Runs <program> with no arguments, as the build will run it, and expects
# what every generator does then: status 1 and the usage line.  Sets <var>
# to "" when it does, and otherwise to a message that names the program,
# says what the file is and how to fix it.
function(desgen_program_problem var program fix)
  set(problem "")
  if(NOT EXISTS "${program}")
    set(problem "is missing")
  elseif(IS_DIRECTORY "${program}")
    set(problem "is a folder, not a program")
  else()
    desgen_program_kind(kind "${program}")
    if(kind STREQUAL "empty")
      set(problem "is an empty file, not a program")
    elseif(kind STREQUAL "none")
      set(problem "is not a program of any machine (nor a script)")
    elseif(kind STREQUAL "foreign")
      set(problem "was built for another machine and cannot run on this one")
    else()
      execute_process(COMMAND "${program}"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE out
        ERROR_VARIABLE err
        TIMEOUT 30)
      if(NOT status MATCHES "^[0-9]+$")
        set(problem "cannot be started here (${status})")
      elseif(NOT status STREQUAL "1" OR NOT err MATCHES "usage: [^\n]* \\[-debug\\] filename\n")
        if(kind STREQUAL "script")
          set(problem "is a script that is not a desgen generator")
        else()
          set(problem "does not run on this machine")
        endif()
        string(APPEND problem ": without arguments it gave status ${status} and no usage line")
        if(kind STREQUAL "program")
          string(APPEND problem ", so it may have been built for another machine")
        endif()
      endif()
    endif()
  endif()
  if(problem)
    set(${var} "desgen: the generator ${program} ${problem}.  ${fix}" PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

# The comparison a Windows host makes before it uses a fragment, where the
# fragments are text files with CR LF line ends: desgen_fragment_sha256 with
# CR LF read as LF.  Run by CTest as
#   cmake -DFRAGMENTS=<this build's generated/> -DDIGESTS=<fragments.sha256>
#         -DWORK=<scratch folder> -P fragment_line_ends.cmake
# For each fragment: its CR LF copy has the known digest read that way and
# not by its bytes; the fragment itself has it both ways; the CR LF copy
# with a CR at its end has it neither way (CMake reads that CR as nothing).
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/desgenFragments.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(STRINGS ${DIGESTS} lines)
set(wrong "")
# check(<file> <crlf> <expected: known|other>)
function(check file crlf expected)
  desgen_fragment_sha256(got ${file} ${crlf})
  if(got STREQUAL want)
    set(is known)
  else()
    set(is other)
  endif()
  if(NOT is STREQUAL expected)
    set(wrong "${wrong}\n  ${file} with CR LF read as LF ${crlf}: ${is}, expected ${expected}" PARENT_SCOPE)
  endif()
endfunction()

foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
    message(FATAL_ERROR "not a line of sha256sum: ${line}")
  endif()
  set(want ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  set(lf ${FRAGMENTS}/${name})
  file(READ ${lf} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${WORK}/${name}.crlf "${text}")
  file(WRITE ${WORK}/${name}.cr "${text}\r")

  check(${WORK}/${name}.crlf TRUE known)
  check(${WORK}/${name}.crlf FALSE other)
  check(${lf} TRUE known)
  check(${lf} FALSE known)
  check(${WORK}/${name}.cr TRUE other)
endforeach()
list(LENGTH lines count)
if(NOT count EQUAL 6)
  string(APPEND wrong "\n  ${DIGESTS} has ${count} lines, not 6")
endif()
if(wrong)
  message(FATAL_ERROR "desgen_fragment_sha256 got these wrong:${wrong}")
endif()

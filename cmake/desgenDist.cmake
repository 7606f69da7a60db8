# `cmake --build <build> --target dist` writes desgen-<version>.tar.gz into
# the build folder, <version> the tree's (desgenVersion.cmake): the tree of
# the commit HEAD of the git clone that holds the sources, under
# desgen-<version>/, with the commit written into cmake/desgenCommit.txt
# (export-subst), so that the unpacked archive has the same version.  Every run and every clone of the
# commit give the same bytes: git archive writes the names in the commit's
# sorted order, every file with the commit's time, modes 644 and 755 (and
# symbolic links as links) and owner root, and gzip -n stores no name or
# time of its own.  The -c settings, and GZIP left out of gzip's
# environment, keep a user's configuration out of the bytes.
#
# Uncommitted changes (modified, staged or new files that git does not
# ignore) are left out: the archive is HEAD, and the build says so on a line
# of its own.  Outside a git clone of desgen (an unpacked archive, say)
# there is no archive: any list of files would be a guess.
#
# Run as a script, the file makes the archive:
#   cmake -DDESGEN_DIST=<archive> -DDESGEN_DIST_PREFIX=<folder in it>
#         -DDESGEN_SOURCE_DIR=<source folder> -DDESGEN_GIT=<git>
#         -DDESGEN_GZIP=<gzip> -P desgenDist.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
  cmake_path(GET DESGEN_DIST FILENAME name)
  foreach(tool IN ITEMS git gzip)
    string(TOUPPER ${tool} upper)
    if(NOT DESGEN_${upper})
      message(FATAL_ERROR "desgen: ${name} is made with git and gzip, and the build "
        "found no ${tool}; install it and configure again.")
    endif()
  endforeach()

  execute_process(COMMAND ${DESGEN_GIT} rev-parse --show-toplevel
    WORKING_DIRECTORY ${DESGEN_SOURCE_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE top
    ERROR_VARIABLE error
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${DESGEN_SOURCE_DIR}" source)
  if(status STREQUAL "0")
    file(REAL_PATH "${top}" top)
  endif()
  if(NOT status STREQUAL "0" OR NOT top STREQUAL source)
    message(FATAL_ERROR "desgen: ${name} is made from a git clone of desgen, "
      "and ${DESGEN_SOURCE_DIR} is not a git clone of desgen.\n${error}")
  endif()
  execute_process(COMMAND ${DESGEN_GIT} rev-parse --verify --quiet HEAD^{commit}
    WORKING_DIRECTORY ${source}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE commit
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "desgen: ${name} is made from the commit HEAD, and ${source} has none.")
  endif()
  execute_process(COMMAND ${DESGEN_GIT} status --porcelain --untracked-files=normal
    WORKING_DIRECTORY ${source}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE changes
    ERROR_VARIABLE error)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "desgen: git cannot list the uncommitted changes of ${source}:\n${error}")
  endif()
  if(NOT changes STREQUAL "")
    message(NOTICE "desgen: ${name} holds the commit HEAD (${commit}) without the uncommitted changes in ${source}")
  endif()

  # Written beside the archive and renamed over it only when complete.
  set(temporary ${DESGEN_DIST}.tmp)
  unset(ENV{GZIP})
  execute_process(
    COMMAND ${DESGEN_GIT} -c core.autocrlf=false -c core.attributesFile= -c tar.umask=0022
      archive --format=tar --prefix=${DESGEN_DIST_PREFIX}/ ${commit}
    COMMAND ${DESGEN_GZIP} -9 -n
    WORKING_DIRECTORY ${source}
    OUTPUT_FILE ${temporary}
    RESULTS_VARIABLE statuses
    ERROR_VARIABLE error)
  if(NOT statuses STREQUAL "0;0")
    file(REMOVE ${temporary})
    message(FATAL_ERROR "desgen: git archive | gzip -n ended with ${statuses}; ${name} is left as it was:\n${error}")
  endif()
  file(RENAME ${temporary} ${DESGEN_DIST})
  return()
endif()

find_package(Git QUIET)
find_program(DESGEN_GZIP gzip DOC "gzip, for the archive of the target dist")
mark_as_advanced(DESGEN_GZIP)
set(desgen_dist_name ${PROJECT_NAME}-${DESGEN_VERSION})
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -DDESGEN_DIST=${PROJECT_BINARY_DIR}/${desgen_dist_name}.tar.gz
    -DDESGEN_DIST_PREFIX=${desgen_dist_name} -DDESGEN_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DDESGEN_GIT=${GIT_EXECUTABLE} -DDESGEN_GZIP=${DESGEN_GZIP}
    -P ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Writing ${desgen_dist_name}.tar.gz from the commit HEAD"
  VERBATIM)

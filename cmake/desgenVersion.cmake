# The version of this tree, one for everything that names it (the archive,
# desgen-fragments --version, desgen.pc, the manual pages, the Debian
# package), from project(VERSION), the top section of NEWS.md and the
# commit:
# - a release is the commit whose NEWS.md starts with the section
#   "## <version> (<YYYY-MM-DD>)" of the version that project() states: its
#   version is that one, its date the section's;
# - between releases NEWS.md starts with "## Unreleased", and the version is
#   <version>+git<YYYYMMDD>.<hash>: the day (UTC) and the first 7 hex digits
#   of the commit, with no date of its own (the version names the day, and
#   a manual page's footer has no room for both).  The commit is HEAD where
#   the source folder is the top of a git work tree, else the one that git
#   archive wrote into cmake/desgenCommit.txt (export-subst, .gitattributes),
#   so that an unpacked archive names the commit it was made from; a tree
#   that has neither is <version>+unknown.
# The date comes from the commit, not the clock, so that every build of a
# commit gives the same bytes.  find_package(desgen 1.1) compares the
# number, project()'s version, which the CMake package keeps.
#
# Included after project(), it sets DESGEN_VERSION and DESGEN_VERSION_DATE
# (a release's day, else empty), and fails the configure step where
# NEWS.md's top section is of another form or names another version, or
# where DESGEN_EXPECTED_VERSION (a package build's version, set by
# packaging/debian/rules) is not the tree's.
# The configure step runs again when NEWS.md, the commit file or git's HEAD
# changes.
#
# Run as a script, it gives a Debian changelog whose top entry is not of the
# tree's version an entry <version>-1 for a tree between releases (a
# release's entry is written by hand), dated the commit's time
# (`debian/rules snapshot` runs it):
#   cmake -DDESGEN_DEBIAN_CHANGELOG=<file> -P <source dir>/cmake/desgenVersion.cmake

# desgen_time_format(<variable> <format> <seconds since 1970>): the time in
# UTC as string(TIMESTAMP) formats it, which takes it from SOURCE_DATE_EPOCH.
function(desgen_time_format variable format seconds)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(saved "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${seconds})
  string(TIMESTAMP text "${format}" UTC)
  if(DEFINED saved)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# desgen_tree_version(<source dir> <project version>) sets desgen_version,
# desgen_version_date, desgen_commit (hash and time, empty at a release or
# where unknown) and desgen_version_inputs (the files it read).
function(desgen_tree_version source base)
  set(inputs ${source}/NEWS.md ${source}/cmake/desgenCommit.txt)
  file(STRINGS ${source}/NEWS.md top REGEX "^## " LIMIT_COUNT 1)
  set(commit "")
  if(top MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
    if(NOT CMAKE_MATCH_1 STREQUAL base)
      message(FATAL_ERROR "desgen: NEWS.md's top section is that of ${CMAKE_MATCH_1}, and "
        "CMakeLists.txt's project() states ${base}: a release states its version in both "
        "(docs/releasing.md).")
    endif()
    set(version ${base})
    set(date ${CMAKE_MATCH_2})
  elseif(top STREQUAL "## Unreleased")
    find_package(Git QUIET)
    if(GIT_EXECUTABLE)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
        WORKING_DIRECTORY ${source}
        RESULT_VARIABLE status OUTPUT_VARIABLE top_level ERROR_QUIET
        OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(status STREQUAL "0")
        file(REAL_PATH "${top_level}" top_level)
        file(REAL_PATH "${source}" real_source)
      endif()
    endif()
    if(GIT_EXECUTABLE AND status STREQUAL "0" AND top_level STREQUAL real_source)
      execute_process(COMMAND ${GIT_EXECUTABLE} -c log.showSignature=false
          log -1 "--format=%H %ct" HEAD
        WORKING_DIRECTORY ${source}
        RESULT_VARIABLE status OUTPUT_VARIABLE commit ERROR_VARIABLE error
        OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT status STREQUAL "0")
        message(FATAL_ERROR "desgen: git names no commit HEAD in ${source}, which the "
          "version of a tree between releases names:\n${error}")
      endif()
      # What moves HEAD: the file HEAD, its log, and the branch's ref,
      # loose or packed.
      execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
        WORKING_DIRECTORY ${source} OUTPUT_VARIABLE branch ERROR_QUIET
        OUTPUT_STRIP_TRAILING_WHITESPACE)
      set(git_paths "")
      foreach(path IN ITEMS HEAD logs/HEAD packed-refs ${branch})
        list(APPEND git_paths --git-path ${path})
      endforeach()
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse ${git_paths}
        WORKING_DIRECTORY ${source} OUTPUT_VARIABLE paths ERROR_QUIET
        OUTPUT_STRIP_TRAILING_WHITESPACE)
      string(REPLACE "\n" ";" paths "${paths}")
      foreach(path IN LISTS paths)
        cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${source})
        if(EXISTS ${path})
          list(APPEND inputs ${path})
        endif()
      endforeach()
    else()
      file(STRINGS ${source}/cmake/desgenCommit.txt commit REGEX "^[0-9a-f]+ [0-9]+$")
    endif()
    if(commit MATCHES "^([0-9a-f]+) ([0-9]+)$")
      string(SUBSTRING ${CMAKE_MATCH_1} 0 7 hash)
      desgen_time_format(day "%Y%m%d" ${CMAKE_MATCH_2})
      set(version ${base}+git${day}.${hash})
    else()
      set(commit "")
      set(version ${base}+unknown)
    endif()
    set(date "")
  else()
    message(FATAL_ERROR "desgen: NEWS.md's top section is \"${top}\": it must be "
      "\"## Unreleased\" or, at a release, \"## ${base} (<YYYY-MM-DD>)\" (docs/releasing.md).")
  endif()
  set(desgen_version ${version} PARENT_SCOPE)
  set(desgen_version_date "${date}" PARENT_SCOPE)
  set(desgen_commit "${commit}" PARENT_SCOPE)
  set(desgen_version_inputs ${inputs} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
  cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH source)
  file(STRINGS ${source}/CMakeLists.txt base REGEX "^project\\(desgen VERSION " LIMIT_COUNT 1)
  string(REGEX REPLACE "^project\\(desgen VERSION ([0-9.]+).*" "\\1" base "${base}")
  desgen_tree_version(${source} "${base}")
  if(NOT DESGEN_DEBIAN_CHANGELOG)
    message(FATAL_ERROR "desgen: run as a script, it needs -DDESGEN_DEBIAN_CHANGELOG=<file>.")
  endif()
  file(READ ${DESGEN_DEBIAN_CHANGELOG} changelog)
  if(NOT changelog MATCHES "^desgen \\(([^)]*)\\)[^\n]*\n(.*)")
    message(FATAL_ERROR "desgen: ${DESGEN_DEBIAN_CHANGELOG} does not start with an entry of desgen.")
  endif()
  set(top_version ${CMAKE_MATCH_1})
  # The entry's trailer: " -- <maintainer>  <date>".
  if(NOT CMAKE_MATCH_2 MATCHES "\n -- ([^\n]*>)  [^\n]*\n")
    message(FATAL_ERROR "desgen: the top entry of ${DESGEN_DEBIAN_CHANGELOG} has no trailer line.")
  endif()
  set(maintainer ${CMAKE_MATCH_1})
  string(REGEX REPLACE "-[^-]*$" "" top_upstream "${top_version}")
  if(top_upstream STREQUAL desgen_version)
    return()
  elseif(desgen_commit STREQUAL "")
    message(FATAL_ERROR "desgen: the top entry of ${DESGEN_DEBIAN_CHANGELOG} is of "
      "${top_version}, and this tree is ${desgen_version}: a release's entry is written by "
      "hand (docs/releasing.md), and a tree that names no commit has no snapshot entry.")
  endif()
  string(REGEX MATCH "^[0-9a-f]+" hash "${desgen_commit}")
  string(REGEX MATCH "[0-9]+$" seconds "${desgen_commit}")
  desgen_time_format(when "%a, %d %b %Y %H:%M:%S +0000" ${seconds})
  file(WRITE ${DESGEN_DEBIAN_CHANGELOG}.tmp "desgen (${desgen_version}-1) UNRELEASED; urgency=medium

  * Between releases: commit ${hash}.

 -- ${maintainer}  ${when}

${changelog}")
  file(RENAME ${DESGEN_DEBIAN_CHANGELOG}.tmp ${DESGEN_DEBIAN_CHANGELOG})
  return()
endif()

desgen_tree_version(${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
set(DESGEN_VERSION ${desgen_version})
set(DESGEN_VERSION_DATE "${desgen_version_date}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${desgen_version_inputs})
unset(desgen_version)
unset(desgen_version_date)
unset(desgen_commit)
unset(desgen_version_inputs)

set(DESGEN_EXPECTED_VERSION "" CACHE STRING
  "The version a package build is of; the configure step fails when the tree's is another")
mark_as_advanced(DESGEN_EXPECTED_VERSION)
if(DESGEN_EXPECTED_VERSION AND NOT DESGEN_EXPECTED_VERSION STREQUAL DESGEN_VERSION)
  message(FATAL_ERROR "desgen: the package is of version ${DESGEN_EXPECTED_VERSION}, and this "
    "tree's version is ${DESGEN_VERSION}: give the changelog the tree's version, between "
    "releases with `debian/rules snapshot` (docs/install.md).")
endif()

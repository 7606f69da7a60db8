# Read by cpack (CPACK_PROJECT_CONFIG_FILE) before it makes a package: for
# the source archive, adds to the ignore patterns every path in the source
# folder that git does not track, so that the archive holds exactly the
# tracked files.  Without git, or outside a git clone, there is no archive:
# any other list of files would be a guess.
if(NOT CPACK_INSTALLED_DIRECTORIES)
  return()  # a binary package: built from the install rules
endif()

if(NOT CPACK_DESGEN_GIT)
  message(FATAL_ERROR "desgen: the source archive holds the files that git tracks, "
    "and the build found no git; install it and configure again.")
endif()
# A source folder whose files git does not track (an unpacked archive in
# another project's work tree, say) has no list to follow.
execute_process(
  COMMAND ${CPACK_DESGEN_GIT} ls-files --error-unmatch CMakeLists.txt
  WORKING_DIRECTORY ${CPACK_DESGEN_SOURCE_DIR}
  RESULT_VARIABLE status
  OUTPUT_QUIET
  ERROR_VARIABLE error)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "desgen: the source archive holds the files that git tracks, "
    "but ${CPACK_DESGEN_SOURCE_DIR} is not a git clone of desgen:\n${error}")
endif()
# Untracked files, and folders (build folders, say) as one path each; a path
# with unusual characters is given quoted, and refused rather than guessed.
execute_process(
  COMMAND ${CPACK_DESGEN_GIT} -c core.quotePath=false ls-files --others --directory
  WORKING_DIRECTORY ${CPACK_DESGEN_SOURCE_DIR}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE untracked
  ERROR_VARIABLE error)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "desgen: git cannot list the untracked files of "
    "${CPACK_DESGEN_SOURCE_DIR}:\n${error}")
endif()

# A literal path as a regular expression.
function(desgen_path_pattern var path)
  string(REGEX REPLACE "([][\\\\^$.|?*+(){}])" "\\\\\\1" escaped "${path}")
  set(${var} "${escaped}" PARENT_SCOPE)
endfunction()

desgen_path_pattern(root "${CPACK_DESGEN_SOURCE_DIR}/")
string(REPLACE "\n" ";" untracked "${untracked}")
foreach(path IN LISTS untracked)
  if(path MATCHES "^\"")
    message(FATAL_ERROR "desgen: the untracked path ${path} in ${CPACK_DESGEN_SOURCE_DIR} "
      "has characters that the source archive cannot leave out safely; remove it.")
  endif()
  desgen_path_pattern(pattern "${path}")
  if(path MATCHES "/$")
    list(APPEND CPACK_IGNORE_FILES "^${root}${pattern}")
  else()
    list(APPEND CPACK_IGNORE_FILES "^${root}${pattern}$")
  endif()
endforeach()

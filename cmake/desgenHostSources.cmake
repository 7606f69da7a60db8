# desgen_host_sources(<var> <desgen source dir>)
#
# Sets <var> to every file of desgen's that its nested build of the
# generators for the build machine reads: the top-level CMakeLists.txt and
# all of support/ and generators/.
function(desgen_host_sources var dir)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false ${dir}/support/* ${dir}/generators/*)
  list(SORT sources)
  set(${var} ${dir}/CMakeLists.txt ${sources} PARENT_SCOPE)
endfunction()

# Run as a script by a cross build once that nested build is up to date:
#   cmake -DDESGEN_SOURCE_DIR=<desgen source dir> -DDESGEN_STAMP=<stamp>
#         -P desgenHostSources.cmake
# it touches <stamp> and writes <stamp>.d, a depfile naming those files, so
# that the next build starts the nested build only when one of them has
# changed.  They are listed afresh at each run: a new file takes effect
# through an edit of one listed already (an #include, a CMakeLists.txt), and
# the run that edit causes lists it too.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED DESGEN_STAMP)
  desgen_host_sources(sources ${DESGEN_SOURCE_DIR})
  set(text "")
  foreach(source IN LISTS sources)
    # The depfile's escapes, as make reads them.
    string(REPLACE "$" "$$" source "${source}")
    string(REPLACE "#" "\\#" source "${source}")
    string(REPLACE " " "\\ " source "${source}")
    string(APPEND text " \\\n  ${source}")
  endforeach()
  string(REPLACE " " "\\ " stamp "${DESGEN_STAMP}")
  file(WRITE ${DESGEN_STAMP}.d "${stamp}:${text}\n")
  file(TOUCH ${DESGEN_STAMP})
endif()

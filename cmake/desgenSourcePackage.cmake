# `cmake --build <build> --target package_source` writes
# desgen-<version>.tar.gz into the build folder: the files that git tracks,
# as they are in the work tree, under desgen-<version>/.
#
# CPack copies the source folder less what its ignore patterns match, and no
# pattern can say "only what git tracks": the build folder, when it is inside
# the source folder, and any file not yet added would slip in.  So the
# patterns here keep out git's own files, and desgenSourcePackageFiles.cmake,
# which cpack reads when it runs, adds every path that git does not track.
find_package(Git QUIET)

# The values reach cpack as they are written here.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR TGZ)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\.git$" "/\\.git/")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/desgenSourcePackageFiles.cmake)
# For desgenSourcePackageFiles.cmake.
set(CPACK_DESGEN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_DESGEN_GIT "${GIT_EXECUTABLE}")
include(CPack)

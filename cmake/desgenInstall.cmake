# Installs desgen-fragments, the command that runs the six generators, into
# bin/ and the six into libexec/desgen/ (DESGEN_INSTALL_PROGRAMSDIR), their
# manual pages into sections 7 and 1, the digests of their fragments into
# share/desgen/, the CMake package `desgen` (imported executables
# desgen::<program> and the function desgen_add_fragments) for
# find_package(desgen CONFIG), and autoconf's macro DESGEN_PROG_FRAGMENTS
# into share/aclocal/.
include(CMakePackageConfigHelpers)

# The package names programs only, nothing built for one architecture, so it
# goes where architecture-independent packages do; find_package searches
# <prefix>/share/cmake/<name> as it does lib/cmake.
set(DESGEN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_DATADIR}/cmake/desgen
    CACHE STRING "Where the CMake package files go, relative to the prefix")

# The folder of desgen.pc, for make, Meson and autotools (see below).
cmake_path(SET DESGEN_PC_DIR NORMALIZE ${CMAKE_INSTALL_DATADIR}/pkgconfig)

# Folders that the install makes are rwxr-xr-x whatever the umask, as the
# files are; an installed tree is the same on every machine.  CMake makes a
# missing destination folder, and each missing folder above it, with
# CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS less the umask, so the install
# first makes the missing folders of every destination itself, from the top
# down (DESTDIR and the prefix among them), and gives each these
# permissions.  A folder that is there already is left as it is.
set(desgen_directory_permissions
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${desgen_directory_permissions})
set(desgen_install_dirs "")
foreach(dir IN ITEMS ${CMAKE_INSTALL_BINDIR} ${DESGEN_INSTALL_PROGRAMSDIR} ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_MANDIR}/man7
    ${DESGEN_INSTALL_CMAKEDIR} ${CMAKE_INSTALL_DATADIR}/desgen ${DESGEN_PC_DIR}
    ${CMAKE_INSTALL_DATADIR}/aclocal)
  string(APPEND desgen_install_dirs " [==[${dir}]==]")
endforeach()
install(CODE "set(desgen_install_dirs${desgen_install_dirs})
set(desgen_directory_permissions ${desgen_directory_permissions})")
install(CODE [==[
# Windows has no umask.
if(NOT CMAKE_HOST_WIN32)
  foreach(desgen_dir IN LISTS desgen_install_dirs)
    # The folder as file(INSTALL) reads a destination.
    if(NOT IS_ABSOLUTE "${desgen_dir}")
      set(desgen_dir "${CMAKE_INSTALL_PREFIX}/${desgen_dir}")
    endif()
    if(IS_ABSOLUTE "${desgen_dir}" AND NOT "$ENV{DESTDIR}" STREQUAL "")
      set(desgen_dir "$ENV{DESTDIR}${desgen_dir}")
    endif()
    cmake_path(ABSOLUTE_PATH desgen_dir)
    # The missing folders, the topmost first.
    set(desgen_missing "")
    while(NOT EXISTS "${desgen_dir}")
      list(PREPEND desgen_missing "${desgen_dir}")
      cmake_path(GET desgen_dir PARENT_PATH desgen_parent)
      if(desgen_parent STREQUAL desgen_dir)
        break()
      endif()
      set(desgen_dir "${desgen_parent}")
    endwhile()
    foreach(desgen_dir IN LISTS desgen_missing)
      # A name with .. in it may be a folder made a moment ago.
      if(NOT EXISTS "${desgen_dir}")
        file(MAKE_DIRECTORY "${desgen_dir}")
        file(CHMOD "${desgen_dir}" DIRECTORY_PERMISSIONS ${desgen_directory_permissions})
      endif()
    endforeach()
  endforeach()
endif()
]==])

install(TARGETS ${DESGEN_GENERATORS}
  EXPORT desgenTargets
  RUNTIME DESTINATION ${DESGEN_INSTALL_PROGRAMSDIR})

# The pages name the six's folder and the digests as installed.
foreach(page IN ITEMS PROGRAMS DIGESTS)
  if(page STREQUAL PROGRAMS)
    set(path ${DESGEN_INSTALL_PROGRAMSDIR})
  else()
    set(path ${CMAKE_INSTALL_DATADIR}/desgen/fragments.sha256)
  endif()
  if(NOT IS_ABSOLUTE ${path})
    set(path <prefix>/${path})
  endif()
  set(DESGEN_FRAGMENTS_${page}_PAGE ${path})
endforeach()

# One page describes all six programs, with the version in its title line;
# each program's page is a relative symbolic link to it, so that it opens
# from anywhere (man -l included) and survives DESTDIR and --prefix.
# install(FILES) copies a symbolic link as a link.  The page is desgen(7),
# not a section 1 page: sections 1 and 8 are for commands a user runs from
# PATH (a distribution's lint, lintian, reports a page there with no program
# of its name in a PATH folder as spare), and the six are helpers that
# desgen-fragments and the builds run, installed off PATH in
# libexec/desgen/; a page of a program's name in section 7 serves man
# <program> wherever the six are installed.  desgen-fragments(1) is the one
# page of a command.
configure_file(${PROJECT_SOURCE_DIR}/docs/desgen.7.in ${PROJECT_BINARY_DIR}/man/desgen.7 @ONLY)
set(desgen_man_pages ${PROJECT_BINARY_DIR}/man/desgen.7)
foreach(name IN LISTS DESGEN_GENERATORS)
  set(link ${PROJECT_BINARY_DIR}/man/${name}.7)
  file(REMOVE ${link})
  file(CREATE_LINK desgen.7 ${link} SYMBOLIC COPY_ON_ERROR)
  list(APPEND desgen_man_pages ${link})
endforeach()
install(FILES ${desgen_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)

install(EXPORT desgenTargets
  NAMESPACE desgen::
  DESTINATION ${DESGEN_INSTALL_CMAKEDIR})

# The SHA-256 of every fragment, which every build that runs the programs
# checks their files against: desgen-fragments finds it from its own
# folder, desgen.pc and the CMake package name it.
set(DESGEN_DIGESTS_FILE ${CMAKE_INSTALL_DATADIR}/desgen/fragments.sha256)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/fragments.sha256
  DESTINATION ${CMAKE_INSTALL_DATADIR}/desgen)
# The table of the six, which the CMake package reads.
set(DESGEN_GENERATORS_FILE ${CMAKE_INSTALL_DATADIR}/desgen/generators.def)

# desgen-fragments, the command that runs them, in bin/: the one built to
# find the six and the digests where they are installed; the tables that it
# compiles in, of the six (generators.def) and of program headers
# (program_headers.def), for the build files and scripts of other projects.
install(TARGETS desgen-fragments-installed EXPORT desgenTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/support/generators.def ${PROJECT_SOURCE_DIR}/support/program_headers.def
  DESTINATION ${CMAKE_INSTALL_DATADIR}/desgen)
configure_file(${PROJECT_SOURCE_DIR}/docs/desgen-fragments.1.in
  ${PROJECT_BINARY_DIR}/man/desgen-fragments.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/man/desgen-fragments.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/desgenConfig.cmake.in
  ${PROJECT_BINARY_DIR}/desgenConfig.cmake
  INSTALL_DESTINATION ${DESGEN_INSTALL_CMAKEDIR}
  PATH_VARS DESGEN_DIGESTS_FILE DESGEN_GENERATORS_FILE)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/desgenConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion
  ARCH_INDEPENDENT)
install(FILES
    ${PROJECT_BINARY_DIR}/desgenConfig.cmake
    ${PROJECT_BINARY_DIR}/desgenConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/desgenFragments.cmake
    ${PROJECT_SOURCE_DIR}/cmake/desgenProgramChecks.cmake
  DESTINATION ${DESGEN_INSTALL_CMAKEDIR})

# desgen.pc, for make, Meson and autotools: a tool-only package's file, in
# the architecture-independent ${CMAKE_INSTALL_DATADIR}/pkgconfig and with no
# libdir.  Its paths are relative to the file's own folder, so that the
# installed tree can move (DESTDIR, --prefix, a copy).
if(IS_ABSOLUTE ${DESGEN_PC_DIR})
  set(DESGEN_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  # One ".." for each folder between the prefix and the file.
  string(REGEX REPLACE "[^/]+" ".." up "${DESGEN_PC_DIR}")
  set(DESGEN_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(dir IN ITEMS BINDIR DATADIR PROGRAMSDIR)
  if(dir STREQUAL PROGRAMSDIR)
    set(path ${DESGEN_INSTALL_PROGRAMSDIR})
  else()
    set(path ${CMAKE_INSTALL_${dir}})
  endif()
  if(IS_ABSOLUTE ${path})
    set(DESGEN_PC_${dir} ${path})
  else()
    set(DESGEN_PC_${dir} "\${prefix}/${path}")
  endif()
endforeach()
# A variable for each of the six, named after its program.
set(DESGEN_PC_PROGRAMS "")
foreach(name IN LISTS DESGEN_GENERATORS)
  list(APPEND DESGEN_PC_PROGRAMS "${name}=${DESGEN_PC_PROGRAMSDIR}/${name}${CMAKE_EXECUTABLE_SUFFIX}")
endforeach()
list(JOIN DESGEN_PC_PROGRAMS "\n" DESGEN_PC_PROGRAMS)
configure_file(${PROJECT_SOURCE_DIR}/cmake/desgen.pc.in ${PROJECT_BINARY_DIR}/desgen.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/desgen.pc DESTINATION ${DESGEN_PC_DIR})

# desgen.m4, whose DESGEN_PROG_FRAGMENTS finds desgen-fragments for a
# configure script, where aclocal looks: its own folder when the prefix is
# its own, else through ACLOCAL_PATH=<prefix>/share/aclocal.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/desgen.m4 DESTINATION ${CMAKE_INSTALL_DATADIR}/aclocal)

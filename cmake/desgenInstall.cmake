# Installs the six generators into bin/, their manual page into section 1,
# and the CMake package `desgen` (imported executables desgen::<program> and
# the function desgen_add_fragments) for find_package(desgen CONFIG).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DESGEN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/desgen
    CACHE STRING "Where the CMake package files go, relative to the prefix")

install(TARGETS ${DESGEN_GENERATORS}
  EXPORT desgenTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# One page describes all six programs; each program name is a link to it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/desgen.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(name IN LISTS DESGEN_GENERATORS)
  set(link ${PROJECT_BINARY_DIR}/man/${name}.1)
  file(CONFIGURE OUTPUT ${link} CONTENT ".so man1/desgen.1\n")
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(EXPORT desgenTargets
  NAMESPACE desgen::
  DESTINATION ${DESGEN_INSTALL_CMAKEDIR})

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/desgenConfig.cmake.in
  ${PROJECT_BINARY_DIR}/desgenConfig.cmake
  INSTALL_DESTINATION ${DESGEN_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/desgenConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion
  ARCH_INDEPENDENT)
install(FILES
    ${PROJECT_BINARY_DIR}/desgenConfig.cmake
    ${PROJECT_BINARY_DIR}/desgenConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/desgenFragments.cmake
  DESTINATION ${DESGEN_INSTALL_CMAKEDIR})

include(${CMAKE_CURRENT_LIST_DIR}/desTargets.cmake)

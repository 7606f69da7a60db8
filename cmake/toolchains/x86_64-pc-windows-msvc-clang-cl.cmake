# Compiling, not linking, for 64-bit Windows with clang-cl in MSVC mode:
# Debian's clang-tools-14 (clang-cl-14) and lld-14, with the mingw-w64 C and
# C++ headers of g++-mingw-w64-x86-64 through -imsvc in place of the Windows
# SDK and MSVC's own headers.  It shows the code's MSVC-style syntax and
# warnings; with no Windows libraries, nothing links, so build the object
# files only.  The mingw headers need __GNUC__ (-fgnuc-version), so the
# code's GNU-only branches are compiled too, and libstdc++ expects
# __STRICT_ANSI__ of a compiler without GNU extensions.
#
# The fragments are written by the build machine's generators from
# DESGEN_HOST_TOOLS_DIR, by default this source tree's build/bin (the
# generate preset's), so that no nested build is made.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_CXX_COMPILER clang-cl-14)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER lld-link-14)
set(CMAKE_AR llvm-lib-14)
set(CMAKE_MT llvm-mt-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
# CMake's own compiler checks build a library instead of a program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The newest mingw-w64 libstdc++; its target folder holds bits/c++config.h.
file(GLOB desgen_libstdcxx /usr/lib/gcc/x86_64-w64-mingw32/*/include/c++)
list(SORT desgen_libstdcxx)
list(GET desgen_libstdcxx -1 desgen_libstdcxx)
string(REGEX MATCH "/([0-9]+)[^/]*/include/c[+][+]$" desgen_gcc_version "${desgen_libstdcxx}")
set(desgen_headers
  "-imsvc ${desgen_libstdcxx} -imsvc ${desgen_libstdcxx}/x86_64-w64-mingw32"
  "-imsvc /usr/x86_64-w64-mingw32/include -fgnuc-version=${CMAKE_MATCH_1}")
string(JOIN " " desgen_headers ${desgen_headers})
set(CMAKE_C_FLAGS_INIT "${desgen_headers}")
set(CMAKE_CXX_FLAGS_INIT "${desgen_headers} -D__STRICT_ANSI__")
unset(desgen_headers)
unset(desgen_libstdcxx)
unset(desgen_gcc_version)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT DESGEN_HOST_TOOLS_DIR)
  set(DESGEN_HOST_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR}/../../build/bin CACHE PATH
    "A folder of generators built for this machine, run instead of building them")
endif()

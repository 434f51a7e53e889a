# 32-bit Windows with mingw-w64's posix-thread compilers; programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# Look for libraries and headers in the cross environment only, never in /usr.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++, winpthreads) goes into every program, so the test
# programs need no mingw DLLs beside them (the plug-in links what it needs of it by its own
# options). Import libraries given by full path (libpng's) still link.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs every test program through Wine, in the build's private prefix.
get_filename_component(_qorix_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_qorix_root}/scripts/wine-run.sh")

# Wine shows the Unix root as drive Z:, so paths into the build and source trees compiled into
# the tests are given on that drive.
set(QORIX_TEST_PATH_PREFIX "Z:")

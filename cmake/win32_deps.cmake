# The cross-built libraries of scripts/build-win32-deps.sh as imported targets:
#   PNG::PNG     libpng16.dll and the headers it was built with
#   spng::spng   static libspng with static zlib, for the tests' reference decoder
# Nothing is taken from the build machine's /usr/include or /usr/lib.
set(QORIX_WIN32_DEPS_DIR "${PROJECT_SOURCE_DIR}/build/deps/win32/prefix" CACHE PATH
    "Prefix of the cross-built Win32 libraries (scripts/build-win32-deps.sh)")

foreach(required bin/libpng16.dll lib/libz.a lib/libspng.a include/png.h
        include/pnglibconf.h include/spng.h include/zlib.h)
    if(NOT EXISTS "${QORIX_WIN32_DEPS_DIR}/${required}")
        message(FATAL_ERROR "${QORIX_WIN32_DEPS_DIR}/${required} is missing: "
                            "run scripts/build-win32-deps.sh first")
    endif()
endforeach()

add_library(qorix_win32_zlib STATIC IMPORTED)
set_target_properties(qorix_win32_zlib PROPERTIES
    IMPORTED_LOCATION "${QORIX_WIN32_DEPS_DIR}/lib/libz.a"
    INTERFACE_INCLUDE_DIRECTORIES "${QORIX_WIN32_DEPS_DIR}/include")

# Programs link the DLL itself, by its full path, so it links under -static as well. Not an
# import library: the linker orders the import table's DLLs by the paths of the import
# libraries they come from, so libpng16.dll's place among the system's DLLs (and the bytes of
# qorix.vfp) would follow the build tree's path. The entries it makes from a DLL are named
# after the DLL alone.
add_library(PNG::PNG SHARED IMPORTED)
set_target_properties(PNG::PNG PROPERTIES
    IMPORTED_LOCATION "${QORIX_WIN32_DEPS_DIR}/bin/libpng16.dll"
    IMPORTED_IMPLIB "${QORIX_WIN32_DEPS_DIR}/bin/libpng16.dll"
    INTERFACE_INCLUDE_DIRECTORIES "${QORIX_WIN32_DEPS_DIR}/include"
    INTERFACE_COMPILE_DEFINITIONS PNG_USE_DLL)

add_library(spng::spng STATIC IMPORTED)
set_target_properties(spng::spng PROPERTIES
    IMPORTED_LOCATION "${QORIX_WIN32_DEPS_DIR}/lib/libspng.a"
    INTERFACE_INCLUDE_DIRECTORIES "${QORIX_WIN32_DEPS_DIR}/include"
    INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC
    INTERFACE_LINK_LIBRARIES qorix_win32_zlib)

# libpng16.dll goes to the top of the build tree, beside the plug-in, which takes it from its own
# folder (cmake/win32_plugin.cmake), and beside the test programs that link libpng themselves.
set(QORIX_LIBPNG_DLL "${CMAKE_BINARY_DIR}/libpng16.dll")
add_custom_command(OUTPUT "${QORIX_LIBPNG_DLL}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${QORIX_WIN32_DEPS_DIR}/bin/libpng16.dll"
            "${QORIX_LIBPNG_DLL}"
    DEPENDS "${QORIX_WIN32_DEPS_DIR}/bin/libpng16.dll"
    COMMENT "Copying libpng16.dll beside the plug-in")
add_custom_target(qorix_libpng_dll ALL DEPENDS "${QORIX_LIBPNG_DLL}")

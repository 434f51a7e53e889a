# zlib, libpng and libspng for the Win32 build, compiled from their Debian source packages
# (cmake/source_packages.cmake). Nothing is taken from the build machine's /usr/include or /usr/lib.
#   qorix_win32_zlib     zlib, static
#   qorix_win32_libpng   libpng16.dll at the top of the build tree, beside the plug-in, which takes
#                        it from its own folder: zlib inside, libpng's API exported and nothing
#                        of zlib's, version information; its debug information stays in it
#   PNG::PNG             what a program links for libpng: the DLL and the headers it was built with
#   qorix_win32_png_static  libpng and zlib as static libraries, for qorix-host.exe, which then
#                        needs no DLL beyond Windows' own to start; libpng's objects compiled
#                        again (qorix_win32_libpng_static) without the DLL's exports
#   spng::spng           static libspng with zlib, for the tests' reference decoder
# The public headers are copied to deps/include in the build tree, so that a program sees those and
# none of the libraries' private ones.
# Sets QORIX_LIBPNG_DLL, QORIX_LIBPNG_VERSION (1.6.39), QORIX_LIBPNG_VERSION_QUAD (1.6.39.0) and
# QORIX_ZLIB_VERSION.

enable_language(RC)   # libpng16.dll's version information here, qorix.vfp's in win32_plugin.cmake

option(QORIX_LIBPNG_SSE2
    "zlib and libpng16.dll built for speed: SSE2 code and libpng's SSE2 filters (OFF: -O2 alone)" ON)

include(${PROJECT_SOURCE_DIR}/cmake/relative_paths.cmake)
qorix_source_package(qorix_zlib_source zlib REQUIRED)
qorix_source_package(qorix_libpng_source libpng1.6 REQUIRED)

# The host's stack is only 4-byte aligned; with SSE enabled this compiler realigns it itself
# (-mstackrealign is its default then), so the SSE2 code is safe to call from any host.
if(QORIX_LIBPNG_SSE2)
    set(qorix_library_options -O2 -msse2 -pipe)
    set(qorix_libpng_sse 1)
else()
    set(qorix_library_options -O2 -pipe)
    set(qorix_libpng_sse 0)
endif()

set(qorix_deps_include "${CMAKE_BINARY_DIR}/deps/include")
foreach(header zlib.h zconf.h)
    configure_file("${qorix_zlib_source}/${header}" "${qorix_deps_include}/${header}" COPYONLY)
endforeach()
foreach(header png.h pngconf.h)
    configure_file("${qorix_libpng_source}/${header}" "${qorix_deps_include}/${header}" COPYONLY)
endforeach()
configure_file("${qorix_libpng_source}/scripts/pnglibconf.h.prebuilt"
               "${qorix_deps_include}/pnglibconf.h" COPYONLY)

# Debian's zlib source has no win32/ makefile and its configure refuses mingw, so its sources
# are listed here; zconf.h needs no generation for this compiler.
set(qorix_zlib_sources)
foreach(name adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate
             inftrees trees uncompr zutil)
    list(APPEND qorix_zlib_sources "${qorix_zlib_source}/${name}.c")
endforeach()
add_library(qorix_win32_zlib STATIC ${qorix_zlib_sources})
target_compile_options(qorix_win32_zlib PRIVATE ${qorix_library_options})
target_include_directories(qorix_win32_zlib PUBLIC "${qorix_deps_include}")
qorix_relative_paths(qorix_win32_zlib)

# libpng's values for its version information and for the tests, from its own files.
function(qorix_header_define out header name)
    file(STRINGS "${header}" line REGEX "^#define ${name} +")
    string(REGEX REPLACE "^#define ${name} +\"?([^\"]*)\"?$" "\\1" value "${line}")
    if(value STREQUAL "")
        message(FATAL_ERROR "no ${name} in ${header}")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
qorix_header_define(QORIX_LIBPNG_VERSION "${qorix_libpng_source}/png.h" PNG_LIBPNG_VER_STRING)
set(QORIX_LIBPNG_VERSION_COMMAS)
foreach(part MAJOR MINOR RELEASE BUILD)
    qorix_header_define(number "${qorix_libpng_source}/png.h" PNG_LIBPNG_VER_${part})
    list(APPEND QORIX_LIBPNG_VERSION_COMMAS ${number})
endforeach()
list(JOIN QORIX_LIBPNG_VERSION_COMMAS "." QORIX_LIBPNG_VERSION_QUAD)
list(JOIN QORIX_LIBPNG_VERSION_COMMAS "," QORIX_LIBPNG_VERSION_COMMAS)
qorix_header_define(QORIX_ZLIB_VERSION "${qorix_zlib_source}/zlib.h" ZLIB_VERSION)
# The licence line is libpng's own heading; nothing here is typed twice.
file(STRINGS "${qorix_libpng_source}/LICENSE" qorix_libpng_licence_lines)
string(REGEX MATCH "Copyright \\(c\\) [0-9-]+ The PNG Reference Library Authors"
       QORIX_LIBPNG_COPYRIGHT "${qorix_libpng_licence_lines}")
string(REGEX MATCH "PNG Reference Library License version [0-9]+"
       QORIX_LIBPNG_LICENCE "${qorix_libpng_licence_lines}")
if(NOT QORIX_LIBPNG_COPYRIGHT OR NOT QORIX_LIBPNG_LICENCE)
    message(FATAL_ERROR "no copyright line or licence heading in ${qorix_libpng_source}/LICENSE")
endif()
configure_file("${PROJECT_SOURCE_DIR}/packaging/libpng16.rc.in"
               "${CMAKE_BINARY_DIR}/deps/libpng16.rc" @ONLY)

# libpng as a DLL, zlib linked into it. PNG_BUILD_DLL marks the API for export, so the DLL
# exports libpng's functions and nothing of zlib. The SSE2 filter code is what libpng's own
# build selects on x86 (PNG_INTEL_SSE_OPT=1 with contrib/intel's sources).
set(qorix_libpng_sources)
foreach(name png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans
             pngwio pngwrite pngwtran pngwutil intel/intel_init intel/filter_sse2_intrinsics)
    list(APPEND qorix_libpng_sources "${qorix_libpng_source}/${name}.c")
endforeach()
add_library(qorix_win32_libpng SHARED ${qorix_libpng_sources} "${CMAKE_BINARY_DIR}/deps/libpng16.rc")
target_compile_options(qorix_win32_libpng PRIVATE ${qorix_library_options})
target_compile_definitions(qorix_win32_libpng PRIVATE PNG_INTEL_SSE_OPT=${qorix_libpng_sse})
target_include_directories(qorix_win32_libpng PRIVATE "${qorix_deps_include}" "${qorix_libpng_source}")
target_link_libraries(qorix_win32_libpng PRIVATE qorix_win32_zlib)
# The link runs at the top of the build tree, so the linker, which derives the DLL's preferred
# base address from the output name as written, sees a name without a folder: the same address
# wherever the build tree is. Its map (libpng16.dll.map beside the DLL) tells the package test
# what went into the DLL. The import library is not used (PNG::PNG) and goes out of the way.
set_target_properties(qorix_win32_libpng PROPERTIES DEFINE_SYMBOL PNG_BUILD_DLL
    PREFIX "" OUTPUT_NAME libpng16
    IMPORT_PREFIX "" ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/deps")
target_link_options(qorix_win32_libpng PRIVATE -static-libgcc -Wl,--exclude-libs,ALL
                    -Wl,--no-insert-timestamp -Wl,-Map=libpng16.dll.map)
qorix_relative_paths(qorix_win32_libpng)
set(QORIX_LIBPNG_DLL "${CMAKE_BINARY_DIR}/libpng16.dll")

# Programs link the DLL itself, by its full path, so it links under -static as well. Not an
# import library: the linker orders the import table's DLLs by the paths of the import
# libraries they come from, so libpng16.dll's place among the system's DLLs (and the bytes of
# qorix.vfp) would follow the build tree's path. The entries it makes from a DLL are named
# after the DLL alone.
add_library(qorix_win32_png INTERFACE)
target_link_libraries(qorix_win32_png INTERFACE "${QORIX_LIBPNG_DLL}")
target_include_directories(qorix_win32_png INTERFACE "${qorix_deps_include}")
target_compile_definitions(qorix_win32_png INTERFACE PNG_USE_DLL)
add_dependencies(qorix_win32_png qorix_win32_libpng)
add_library(PNG::PNG ALIAS qorix_win32_png)

# The same libpng as a static library, for a program that must start without libpng16.dll. Its
# objects are its own: the DLL's are compiled to export libpng's API, and a program that links
# this must link neither the DLL nor anything that does, so no binary holds two libpngs.
add_library(qorix_win32_libpng_static STATIC ${qorix_libpng_sources})
target_compile_options(qorix_win32_libpng_static PRIVATE ${qorix_library_options})
target_compile_definitions(qorix_win32_libpng_static PRIVATE PNG_INTEL_SSE_OPT=${qorix_libpng_sse})
target_include_directories(qorix_win32_libpng_static PRIVATE "${qorix_deps_include}"
                           "${qorix_libpng_source}")
target_include_directories(qorix_win32_libpng_static INTERFACE "${qorix_deps_include}")
target_link_libraries(qorix_win32_libpng_static PUBLIC qorix_win32_zlib)
qorix_relative_paths(qorix_win32_libpng_static)
add_library(qorix_win32_png_static INTERFACE)
target_link_libraries(qorix_win32_png_static INTERFACE qorix_win32_libpng_static)

# libspng decoding with zlib, for the tests only. Its SIMD paths stay off: the reference decoder
# is plain scalar code, as far from the decoder under test as it can be.
if(QORIX_BUILD_TESTS)
    qorix_source_package(qorix_libspng_source libspng REQUIRED)
    configure_file("${qorix_libspng_source}/spng/spng.h" "${qorix_deps_include}/spng.h" COPYONLY)
    add_library(qorix_win32_spng STATIC "${qorix_libspng_source}/spng/spng.c")
    target_compile_options(qorix_win32_spng PRIVATE ${qorix_library_options})
    target_compile_definitions(qorix_win32_spng PUBLIC SPNG_STATIC PRIVATE SPNG_DISABLE_OPT)
    target_link_libraries(qorix_win32_spng PUBLIC qorix_win32_zlib)
    add_library(spng::spng ALIAS qorix_win32_spng)
endif()

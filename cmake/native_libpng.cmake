# The native plug-in's libpng: the same Debian source as the Win32 build's, compiled here with
# libpng's SSE2 filters and the optimisation that vectorises its other loops, linked statically
# into qorix.vfp, where the version script keeps its names inside. Without the source package
# (the demo, scripts/build-native.sh --without-tests) the plug-in takes the system's libpng.
# qorix-host, the tools and the tests keep the system's libpng; the tests that look at the
# plug-in's insides (qorix_internals) too, so both builds of libpng meet the suites.
#   QORIX_PLUGIN_PNG     what the plug-in's objects and qorix.vfp link for libpng

option(QORIX_NATIVE_LIBPNG_FROM_SOURCE
    "build the native plug-in's libpng from Debian's source package when it is unpacked" ON)

set(QORIX_PLUGIN_PNG PNG::PNG)
if(QORIX_NATIVE_LIBPNG_FROM_SOURCE)
    qorix_source_package(qorix_native_libpng_source libpng1.6)
endif()
if(QORIX_NATIVE_LIBPNG_FROM_SOURCE AND qorix_native_libpng_source)
    set(qorix_native_png_include "${CMAKE_BINARY_DIR}/deps/native-png/include")
    foreach(header png.h pngconf.h)
        configure_file("${qorix_native_libpng_source}/${header}"
                       "${qorix_native_png_include}/${header}" COPYONLY)
    endforeach()
    configure_file("${qorix_native_libpng_source}/scripts/pnglibconf.h.prebuilt"
                   "${qorix_native_png_include}/pnglibconf.h" COPYONLY)
    set(qorix_native_libpng_sources)
    foreach(name png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset
                 pngtrans pngwio pngwrite pngwtran pngwutil intel/intel_init
                 intel/filter_sse2_intrinsics)
        list(APPEND qorix_native_libpng_sources "${qorix_native_libpng_source}/${name}.c")
    endforeach()
    add_library(qorix_native_libpng STATIC ${qorix_native_libpng_sources})
    # -O3 vectorises the Up filter and the row loops; SSE2 is the x86-64 baseline, so libpng's
    # own selection (PNG_INTEL_SSE_OPT) takes its SSE2 Sub, Average and Paeth filters.
    target_compile_options(qorix_native_libpng PRIVATE -O3 -pipe)
    target_compile_definitions(qorix_native_libpng PRIVATE PNG_INTEL_SSE_OPT=1)
    target_include_directories(qorix_native_libpng PRIVATE "${qorix_native_png_include}"
                               "${qorix_native_libpng_source}")
    target_include_directories(qorix_native_libpng INTERFACE "${qorix_native_png_include}")
    set_target_properties(qorix_native_libpng PROPERTIES POSITION_INDEPENDENT_CODE ON
                                                         C_VISIBILITY_PRESET hidden)
    find_package(ZLIB REQUIRED)
    target_link_libraries(qorix_native_libpng PUBLIC ZLIB::ZLIB m)
    qorix_relative_paths(qorix_native_libpng)
    set(QORIX_PLUGIN_PNG qorix_native_libpng)
    message(STATUS "qorix.vfp: libpng from ${qorix_native_libpng_source}")
else()
    message(STATUS "qorix.vfp: the system's libpng")
endif()

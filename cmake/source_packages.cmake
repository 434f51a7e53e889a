# Debian's source packages that scripts/lib.sh unpacks (apt-get source) into
# QORIX_SOURCE_PACKAGES_DIR, one folder a package with the unpacked tree inside:
# build/deps/src/libpng1.6/libpng1.6-1.6.39. The Win32 build compiles zlib, libpng and libspng
# from them, and the tests and the fuzz seeds read libpng's test images.
set(QORIX_SOURCE_PACKAGES_DIR "${PROJECT_SOURCE_DIR}/build/deps/src" CACHE PATH
    "Folder of the unpacked Debian source packages")

# Sets out to the unpacked tree of a source package, or to "" when it is not there; REQUIRED
# makes a missing one an error.
function(qorix_source_package out package)
    cmake_parse_arguments(PARSE_ARGV 2 arg "REQUIRED" "" "")
    file(GLOB entries LIST_DIRECTORIES true "${QORIX_SOURCE_PACKAGES_DIR}/${package}/*")
    set(trees)
    foreach(entry IN LISTS entries)
        if(IS_DIRECTORY "${entry}")
            list(APPEND trees "${entry}")
        endif()
    endforeach()
    list(LENGTH trees count)
    if(count EQUAL 1)
        set(${out} "${trees}" PARENT_SCOPE)
    elseif(count EQUAL 0 AND NOT arg_REQUIRED)
        set(${out} "" PARENT_SCOPE)
    else()
        message(FATAL_ERROR "${QORIX_SOURCE_PACKAGES_DIR}/${package} should hold one unpacked "
                            "source tree, and holds ${count}: scripts/build-win32.sh fetches it")
    endif()
endfunction()

# The tests' images nobody here made: libpng's contrib folder, when its source is unpacked and
# no other folder is given (an empty one left in the cache by a configure before the fetch too).
if(NOT QORIX_LIBPNG_CONTRIB_DIR)
    qorix_source_package(qorix_libpng_source libpng1.6)
    if(qorix_libpng_source)
        set(QORIX_LIBPNG_CONTRIB_DIR "${qorix_libpng_source}/contrib" CACHE PATH
            "contrib folder of libpng's sources" FORCE)
    endif()
endif()

# Tests only the Win32 build has: the PE tables of what a user installs, and a host program that
# loads the plug-in from a directory of its own. Included by tests/CMakeLists.txt on WIN32.

add_test(NAME exported_names
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DMODULE=$<TARGET_FILE:qorix>
            "-DEXPORTS=vfGetPluginInfo\;vfGetPluginFunc" -DALLOWED_IMPORTS=libpng16.dll
            -P ${CMAKE_CURRENT_SOURCE_DIR}/check_pe_tables.cmake)
# libpng16.dll carries zlib inside; it needs no DLL but Windows' own either.
add_test(NAME libpng_dll_imports
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DMODULE=${QORIX_LIBPNG_DLL}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/check_pe_tables.cmake)

# qorix-host.exe carries its own libpng and zlib, so it starts with Windows' own DLLs alone; the
# plug-in's libpng16.dll is the plug-in's.
add_test(NAME host_imports
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DMODULE=$<TARGET_FILE:qorix-host> -DEXPORTS=
            -P ${CMAKE_CURRENT_SOURCE_DIR}/check_pe_tables.cmake)

# A libpng16.dll of another program, in a folder of its own.
add_library(decoy_libpng SHARED support/decoy_libpng.c)
set_target_properties(decoy_libpng PROPERTIES PREFIX "" OUTPUT_NAME libpng16
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/decoy ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/decoy)
target_link_libraries(decoy_libpng PRIVATE qorix_warnings)
target_link_options(decoy_libpng PRIVATE -static)

# The host program links no libpng and lives in its own directory, without libpng16.dll.
# QORIX_INSTALLED_DIR in its environment makes it test the files of another folder.
add_executable(windows_host_test windows_host_test.cpp
    support/reference_decoder.cpp support/file_bytes.cpp support/scratch_dir.cpp)
target_include_directories(windows_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support
    ${PROJECT_SOURCE_DIR})
target_link_libraries(windows_host_test PRIVATE GTest::gtest_main spng::spng version)
target_link_libraries(windows_host_test PRIVATE qorix_warnings)
target_compile_definitions(windows_host_test PRIVATE
    QORIX_PLUGIN_PATH="${QORIX_TEST_PATH_PREFIX}$<TARGET_FILE:qorix>"
    QORIX_LIBPNG_DLL_PATH="${QORIX_TEST_PATH_PREFIX}${QORIX_LIBPNG_DLL}"
    QORIX_DECOY_DLL_PATH="${QORIX_TEST_PATH_PREFIX}$<TARGET_FILE:decoy_libpng>"
    QORIX_VERSION="${PROJECT_VERSION}"
    QORIX_LIBPNG_VERSION="${QORIX_LIBPNG_VERSION}"
    QORIX_LIBPNG_VERSION_QUAD="${QORIX_LIBPNG_VERSION_QUAD}"
    QORIX_ZLIB_VERSION="${QORIX_ZLIB_VERSION}")
set_target_properties(windows_host_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/windows_host)
add_dependencies(windows_host_test qorix qorix_win32_libpng decoy_libpng)
qorix_discover_tests(windows_host_test)

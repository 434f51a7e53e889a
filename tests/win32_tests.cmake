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

# The host program links no libpng and lives in its own directory, without libpng16.dll.
add_executable(windows_host_test windows_host_test.cpp
    support/reference_decoder.cpp support/file_bytes.cpp support/scratch_dir.cpp)
target_include_directories(windows_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support
    ${PROJECT_SOURCE_DIR})
target_link_libraries(windows_host_test PRIVATE GTest::gtest_main spng::spng)
target_compile_options(windows_host_test PRIVATE ${QORIX_WARNINGS})
target_compile_definitions(windows_host_test PRIVATE
    QORIX_PLUGIN_PATH="${QORIX_TEST_PATH_PREFIX}$<TARGET_FILE:qorix>"
    QORIX_LIBPNG_DLL_PATH="${QORIX_TEST_PATH_PREFIX}${QORIX_LIBPNG_DLL}")
set_target_properties(windows_host_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/windows_host)
add_dependencies(windows_host_test qorix qorix_libpng_dll)
add_test(NAME windows_host_test COMMAND windows_host_test)

# A message box that nobody answers would wait for ever; a hung test fails instead.
set_tests_properties(plugin_test sequence_test decode_test conformance_test host_test
    windows_host_test
    PROPERTIES TIMEOUT 300)

# cmake --install into a fresh prefix, then the installed programs as a user runs them: the
# sample maker writes a series and the installed host reads it through the plug-in it finds
# where the install put it. Run with -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
execute_process(COMMAND "${PREFIX}/bin/qorix-make-series" "${PREFIX}/series" shot --frames 2
                        --width 8 --height 8
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed qorix-make-series failed: ${result}")
endif()
execute_process(COMMAND "${PREFIX}/bin/qorix-host" info "${PREFIX}/series/shot0001.png"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT output MATCHES "frames:         2\n")
    message(FATAL_ERROR "the installed qorix-host failed (${result}): ${output}${errors}")
endif()
file(REMOVE_RECURSE "${PREFIX}")

# CPack's post-build script for the Windows download (cmake/win32_package.cmake): writes the zip
# CPack made again from CPack's staging folder, so that one commit gives the same bytes wherever,
# by whomever and whenever it is packaged. The files go in CPACK_QORIX_FILES' order, without
# directory entries, owners or extra time fields, dated with the commit's time
# (SOURCE_DATE_EPOCH instead, when set) and that time taken in UTC for the zip's local dates.
cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
    # A user's log.showSignature would add lines to git's output.
    execute_process(COMMAND git -C "${CPACK_QORIX_SOURCE_DIR}" -c log.showSignature=false
                            log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed
                    ERROR_QUIET)
    if(failed OR epoch STREQUAL "")
        message(FATAL_ERROR "no git history here: set SOURCE_DATE_EPOCH to the release's time "
                            "in seconds")
    endif()
endif()

list(LENGTH CPACK_PACKAGE_FILES count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected CPack to make one zip, and it made: ${CPACK_PACKAGE_FILES}")
endif()
get_filename_component(folder "${CPACK_TEMPORARY_DIRECTORY}" NAME)
set(entries)
set(staged)
foreach(file IN LISTS CPACK_QORIX_FILES)
    list(APPEND entries "${folder}/${file}")
    list(APPEND staged "${CPACK_TEMPORARY_DIRECTORY}/${file}")
endforeach()
file(GLOB_RECURSE everything LIST_DIRECTORIES false RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}"
     "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT everything)
set(expected ${entries})
list(SORT expected)
if(NOT everything STREQUAL expected)
    message(FATAL_ERROR "CPack staged [${everything}], the package lists [${expected}]")
endif()

execute_process(COMMAND touch -d "@${epoch}" ${staged} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${CPACK_PACKAGE_FILES}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -X -D -q -9 "${CPACK_PACKAGE_FILES}" ${entries}
                WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)

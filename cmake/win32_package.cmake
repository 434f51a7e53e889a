# The Windows download, qorix-<version>-win32.zip, made by CPack (`cpack --preset win32`, into
# dist/) from the install component "package", which a plain `cmake --install` leaves out:
#   qorix-<version>-win32/qorix.vfp, libpng16.dll   stripped; their debug information stays in
#                         qorix-host.exe            build/win32/package/debug, named by a debuglink
#   README-Windows.txt                               installing, messages, limits
#   LICENSE.txt, LICENSE-*.txt                       the project's licence and the notices of the
#                                                    components inside the programs, as
#                                                    packaging/notices.txt lists them
# The texts have CR LF line ends. One commit gives the same bytes wherever and whenever it is
# built: no time stamps or build paths in the programs, and the zip's files in a fixed order,
# dated with the commit's time (cmake/reproducible_zip.cmake). Included after the programs exist.

set(QORIX_PACKAGE_NAME "qorix-${PROJECT_VERSION}-win32")
set(qorix_package_files "${CMAKE_BINARY_DIR}/package/files")
set(QORIX_PACKAGE_DEBUG_DIR "${CMAKE_BINARY_DIR}/package/debug")

# Each program: its debug information to package/debug, the program stripped, and a debuglink
# naming the debug file with its checksum, which a debugger checks before it uses the file.
# Rewriting a PE file stamps it with the time, or with SOURCE_DATE_EPOCH when that is set: 0
# keeps the linker's zero.
set(qorix_shipped)
set(QORIX_PACKAGE_PROGRAMS qorix.vfp libpng16.dll qorix-host.exe)
set(qorix_package_targets qorix qorix_win32_libpng qorix-host)
foreach(target name IN ZIP_LISTS qorix_package_targets QORIX_PACKAGE_PROGRAMS)
    set(built "$<TARGET_FILE:${target}>")
    set(debug "${QORIX_PACKAGE_DEBUG_DIR}/${name}.debug")
    set(shipped "${qorix_package_files}/${name}")
    set(at_zero ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0)
    add_custom_command(OUTPUT "${shipped}" "${debug}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${qorix_package_files}" "${QORIX_PACKAGE_DEBUG_DIR}"
        COMMAND ${at_zero} ${CMAKE_OBJCOPY} --only-keep-debug "${built}" "${debug}"
        COMMAND ${at_zero} ${CMAKE_STRIP} --strip-unneeded -o "${shipped}" "${built}"
        COMMAND ${at_zero} ${CMAKE_OBJCOPY} "--add-gnu-debuglink=${debug}" "${shipped}"
        DEPENDS ${target}
        COMMENT "Stripping ${name} for the package"
        VERBATIM)
    list(APPEND qorix_shipped "${shipped}")
endforeach()
add_custom_target(qorix_package_programs ALL DEPENDS ${qorix_shipped})

# The user's guide with the versions filled in; a placeholder that names nothing set here is an
# error rather than a blank.
set(qorix_guide "${PROJECT_SOURCE_DIR}/packaging/README-Windows.txt")
file(STRINGS "${qorix_guide}" qorix_guide_placeholders REGEX "@[A-Za-z_]+@")
string(REGEX MATCHALL "@[A-Za-z_]+@" qorix_guide_placeholders "${qorix_guide_placeholders}")
foreach(placeholder IN LISTS qorix_guide_placeholders)
    string(REPLACE "@" "" variable "${placeholder}")
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${qorix_guide} has ${placeholder}, which names no variable")
    endif()
endforeach()
configure_file("${qorix_guide}" "${qorix_package_files}/README-Windows.txt" @ONLY
               NEWLINE_STYLE CRLF)
set(qorix_texts README-Windows.txt)

# The notices of packaging/notices.txt, each as it stands with Windows' line ends. They are not
# configured: configure_file would take an @word@ in a licence for a variable.
include(${PROJECT_SOURCE_DIR}/cmake/notices.cmake)
foreach(index RANGE ${QORIX_NOTICE_LAST})
    set(file "${QORIX_NOTICE_FILE_${index}}")
    if(file STREQUAL "-")
        continue()
    endif()
    qorix_notice_text(text "${QORIX_NOTICE_TEXT_${index}}")
    if(NOT EXISTS "${text}")
        message(FATAL_ERROR "no notice text ${text} for ${QORIX_NOTICE_COMPONENT_${index}}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${text}")
    file(READ "${text}" content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE "${qorix_package_files}/${file}.new" "${content}")
    file(COPY_FILE "${qorix_package_files}/${file}.new" "${qorix_package_files}/${file}"
         ONLY_IF_DIFFERENT)
    file(REMOVE "${qorix_package_files}/${file}.new")
    list(APPEND qorix_texts "${file}")
endforeach()

# The archive's order: the programs, the guide, the notices in packaging/notices.txt's order.
set(QORIX_PACKAGE_FILES ${QORIX_PACKAGE_PROGRAMS} ${qorix_texts})
set(qorix_package_paths)
foreach(file IN LISTS QORIX_PACKAGE_FILES)
    list(APPEND qorix_package_paths "${qorix_package_files}/${file}")
endforeach()
install(FILES ${qorix_package_paths} DESTINATION . COMPONENT package EXCLUDE_FROM_ALL
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qorix)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "${QORIX_PACKAGE_NAME}")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};qorix;package;/")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_SOURCE_DIR}/dist")
# CPack's ZIP writer puts each file's access and change times into the archive, and a change
# time is always the moment CPack staged the file: the script writes the zip again from CPack's
# staging, with the fixed order and the commit's date.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/reproducible_zip.cmake")
set(CPACK_QORIX_FILES "${QORIX_PACKAGE_FILES}")
set(CPACK_QORIX_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
include(CPack)

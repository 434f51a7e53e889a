# What qorix.vfp carries on Windows besides its code, included after the qorix target exists:
#   - a manifest (resource 2, type 24) that makes libpng16.dll part of the plug-in's own
#     assembly, so Windows loads the libpng16.dll beside qorix.vfp and no other of that name;
#   - version information from project(... VERSION ...) and the plug-in's description.
# Also writes qorix-version.txt at the top of the build tree for scripts/package.sh.
enable_language(RC)

# The description is the one the plug-in reports, read from its only definition.
set(qorix_description_pattern "^constexpr char kDescription\\[\\] = \"([^\"\\\\]*)\"")
file(STRINGS "${PROJECT_SOURCE_DIR}/plugin/exports.cpp" qorix_description_line
     REGEX "${qorix_description_pattern}")
list(LENGTH qorix_description_line qorix_description_count)
if(NOT qorix_description_count EQUAL 1)
    message(FATAL_ERROR "plugin/exports.cpp: expected one kDescription line, found "
                        "${qorix_description_count}")
endif()
string(REGEX MATCH "${qorix_description_pattern}" qorix_description_line
       "${qorix_description_line}")
set(QORIX_DESCRIPTION "${CMAKE_MATCH_1}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/plugin/exports.cpp")

set(QORIX_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(QORIX_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(QORIX_MANIFEST_FILE "${CMAKE_BINARY_DIR}/qorix.manifest")
configure_file("${PROJECT_SOURCE_DIR}/packaging/qorix.manifest.in" "${QORIX_MANIFEST_FILE}" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/qorix.rc.in" "${CMAKE_BINARY_DIR}/qorix.rc" @ONLY)
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/qorix-version.txt" CONTENT "${PROJECT_VERSION}\n")

target_sources(qorix PRIVATE "${CMAKE_BINARY_DIR}/qorix.rc")
set_source_files_properties("${CMAKE_BINARY_DIR}/qorix.rc" PROPERTIES
    OBJECT_DEPENDS "${QORIX_MANIFEST_FILE}")

# Two builds of one commit give the same bytes wherever the checkout and the build tree are:
# paths in the debug information and in __FILE__ are relative. The most specific prefix comes
# last, as the compiler tries the maps from the last one given.
foreach(target qorix_objects qorix_series_name_objects)
    target_compile_options(${target} PRIVATE
        "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
        "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build"
        "-ffile-prefix-map=${QORIX_WIN32_DEPS_DIR}=deps")
endforeach()

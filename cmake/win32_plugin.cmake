# What qorix.vfp carries on Windows besides its code, included after the qorix target exists:
#   - a manifest (resource 2, type 24) that makes libpng16.dll part of the plug-in's own
#     assembly, so Windows loads the libpng16.dll beside qorix.vfp and no other of that name;
#   - version information from project(... VERSION ...) and the plug-in's description.
# Also writes qorix-version.txt at the top of the build tree for scripts/package.sh.
# QORIX_DESCRIPTION, the description the plug-in reports, comes from the top CMakeLists.txt.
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

include(${PROJECT_SOURCE_DIR}/cmake/relative_paths.cmake)
qorix_relative_paths(qorix_objects)
qorix_relative_paths(qorix_series_name_objects)

# One commit gives one set of bytes wherever the checkout and the build tree are: the paths in
# debug information and in __FILE__ of what the Windows package carries are relative. Each map
# is FROM=TO; the compiler tries the maps from the last one given, so the checkout's, the build
# tree's and the dependencies' come first and any more specific ones after them.
function(qorix_relative_paths target)
    target_compile_options(${target} PRIVATE
        "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
        "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build"
        "-ffile-prefix-map=${QORIX_WIN32_DEPS_DIR}=deps")
    foreach(map IN LISTS ARGN)
        target_compile_options(${target} PRIVATE "-ffile-prefix-map=${map}")
    endforeach()
endfunction()

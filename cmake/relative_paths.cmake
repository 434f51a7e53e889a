# One commit gives one set of bytes wherever the checkout and the build tree are: the paths in
# debug information and in __FILE__ of what the Windows package carries are relative. Each map
# is FROM=TO; the compiler tries the maps from the last one given, so the checkout's and the
# build tree's come first and the more specific ones after them: the source packages' folder,
# which lies in the checkout's build/ by default, is build/deps/src wherever it is.
function(qorix_relative_paths target)
    target_compile_options(${target} PRIVATE
        "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
        "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build"
        "-ffile-prefix-map=${QORIX_SOURCE_PACKAGES_DIR}=build/deps/src")
    foreach(map IN LISTS ARGN)
        target_compile_options(${target} PRIVATE "-ffile-prefix-map=${map}")
    endforeach()
endfunction()

# Writes a C++ source that holds a file's bytes, so the program reads nothing at run time:
#   cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAME=kName -DHEADER=host/pictures/embedded.h -P embed_file.cmake
# The source defines `const unsigned char NAME[]` (the bytes and one 0 after them, so a text
# can be read as a C string) and `const std::size_t NAMESize` (the bytes alone), declared in
# HEADER. The output is written only when it changes.
cmake_minimum_required(VERSION 3.25)
foreach(argument INPUT OUTPUT NAME HEADER)
    if(NOT DEFINED ${argument})
        message(FATAL_ERROR "embed_file.cmake needs -D${argument}=...")
    endif()
endforeach()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line keeps the lines short; CMake's expressions have no counted repeats.
string(REPEAT "[0-9a-f]" 32 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(input_name "${INPUT}" NAME)
string(CONCAT source "// Generated from ${input_name} at build time; do not edit.\n#include \"${HEADER}\"\n\n"
           "extern const unsigned char ${NAME}[] = {\n${bytes}0x00};\n"
           "extern const std::size_t ${NAME}Size = ${size};\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL source)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${source}")

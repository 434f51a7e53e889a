# The seeds of fuzz_frame_files, made afresh in SEEDS: libpng's test images from CONTRIB, each a
# one-frame series, and series of two and three frames whose later frames differ from the first
# (greyer, larger, cut short), the frames joined by the driver's separator.
#   cmake -DCONTRIB=.../contrib -DSEEDS=... -P make_seeds.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${SEEDS}")
file(MAKE_DIRECTORY "${SEEDS}")
file(GLOB_RECURSE images "${CONTRIB}/pngsuite/*.png" "${CONTRIB}/testpngs/*.png")
file(COPY ${images} DESTINATION "${SEEDS}")

set(work "${SEEDS}.parts")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/separator" "QRXFRAME")
# A series of the named pngsuite images; cut:NAME is the image's first 300 bytes.
function(series_seed name)
    set(parts)
    foreach(image IN LISTS ARGN)
        if(parts)
            list(APPEND parts "${work}/separator")
        endif()
        if(image MATCHES "^cut:(.+)$")
            execute_process(COMMAND head -c 300 "${CONTRIB}/pngsuite/${CMAKE_MATCH_1}"
                            OUTPUT_FILE "${work}/cut-${CMAKE_MATCH_1}" COMMAND_ERROR_IS_FATAL ANY)
            list(APPEND parts "${work}/cut-${CMAKE_MATCH_1}")
        else()
            list(APPEND parts "${CONTRIB}/pngsuite/${image}")
        endif()
    endforeach()
    execute_process(COMMAND cat ${parts} OUTPUT_FILE "${SEEDS}/series-${name}"
                    COMMAND_ERROR_IS_FATAL ANY)
endfunction()
series_seed(colour-then-grey basn2c08.png basn0g08.png)
series_seed(small-then-large basn3p01.png basn6a16.png)
series_seed(interlaced-three ibasn2c08.png ibasn3p08.png ibasn4a16.png)
series_seed(palette-then-cut basn3p08.png cut:basn2c16.png basn2c16.png)
file(REMOVE_RECURSE "${work}")

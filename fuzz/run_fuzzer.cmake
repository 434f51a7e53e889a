# Runs one libFuzzer target for a bounded time over its corpus in WORK/corpus/<target> and
# INPUTS; fails when it finds a problem, whose input it leaves in WORK/artifacts/<target>.
#   cmake -DFUZZER=... -DDICT=... -DWORK=... -DINPUTS=... -P run_fuzzer.cmake
# QORIX_FUZZ_SECONDS (60) and QORIX_FUZZ_FORK (1) in the environment set the time and the
# number of worker processes.
cmake_minimum_required(VERSION 3.25)

set(seconds 60)
if(DEFINED ENV{QORIX_FUZZ_SECONDS})
    set(seconds "$ENV{QORIX_FUZZ_SECONDS}")
endif()
set(fork 1)
if(DEFINED ENV{QORIX_FUZZ_FORK})
    set(fork "$ENV{QORIX_FUZZ_FORK}")
endif()
get_filename_component(target "${FUZZER}" NAME)
set(corpus "${WORK}/corpus/${target}")
set(artifacts "${WORK}/artifacts/${target}")
set(log "${WORK}/${target}.log")
file(MAKE_DIRECTORY "${corpus}" "${artifacts}")

# The plug-in reports libpng's errors on standard error, one line each: they go to the log.
# One call may hold twice the described frame plus 32 MiB; the driver describes at most 2^22
# pixels (12 MiB a frame), so any single allocation above 56 MiB is a finding.
execute_process(COMMAND "${FUZZER}" -max_total_time=${seconds} -fork=${fork} -timeout=20
                        -rss_limit_mb=2048 -malloc_limit_mb=56 "-dict=${DICT}"
                        "-artifact_prefix=${artifacts}/" -print_final_stats=1
                        "${corpus}" "${INPUTS}"
                OUTPUT_FILE "${log}" ERROR_FILE "${log}" RESULT_VARIABLE failed)
file(STRINGS "${log}" lines)
if(failed)
    list(FILTER lines EXCLUDE REGEX "^(Fatal Error|Warning): ")
    list(LENGTH lines count)
    if(count GREATER 60)
        math(EXPR first "${count} - 60")
        list(SUBLIST lines ${first} 60 lines)
    endif()
    list(JOIN lines "\n" tail)
    message(FATAL_ERROR "${tail}\n${target} found a problem; the input is in ${artifacts}")
endif()
# The last progress line: inputs run, coverage, corpus size.
list(FILTER lines INCLUDE REGEX "^#[0-9]+")
list(POP_BACK lines last)
message(STATUS "${target}: ${last}")

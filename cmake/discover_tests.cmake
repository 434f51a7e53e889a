# Every case of a test program is a test of its own, named PROGRAM.Suite.Case, in a process of
# its own. The cases are listed when ctest starts, by running the program (under Wine for the
# Win32 build), so listing needs no emulator at build time. A case that says it skipped counts
# as skipped. DISABLED_CASES, a --gtest_filter pattern, names cases that this build cannot run;
# they are listed all the same and shown as not run, with DISABLED_REASON as their label.
# A message box that nobody answers would wait for ever; a case that hangs fails instead.
include(GoogleTest)
function(qorix_discover_tests program)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "DISABLED_CASES;DISABLED_REASON" "")
    set(common TEST_PREFIX "${program}." NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST
               DISCOVERY_TIMEOUT 120)
    if(arg_DISABLED_CASES)
        gtest_discover_tests(${program} ${common} TEST_FILTER "-${arg_DISABLED_CASES}"
            TEST_LIST ${program}_cases PROPERTIES TIMEOUT 300)
        gtest_discover_tests(${program} ${common} TEST_FILTER "${arg_DISABLED_CASES}"
            TEST_LIST ${program}_disabled_cases
            PROPERTIES DISABLED TRUE LABELS "not on this build: ${arg_DISABLED_REASON}")
    else()
        gtest_discover_tests(${program} ${common} PROPERTIES TIMEOUT 300)
    endif()
endfunction()

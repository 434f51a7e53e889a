#!/usr/bin/env bash
# Builds the plug-in and the whole test suite with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer into build/sanitize and runs every test there; the tests load the plug-in
# of their own build tree, so the sanitized tests drive the sanitized plug-in. Then builds the
# concurrency test and its plug-in with ThreadSanitizer into build/tsan and runs it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages "${native_packages[@]}"
libpng_source=$(fetch_source libpng1.6)

# Any finding ends the test program with a failure; leaks are reported when it exits.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

say "building with ASan, UBSan and LSan"
cmake -S "$ROOT" --preset sanitize -B "$BUILD/sanitize" \
    -DQORIX_LIBPNG_CONTRIB_DIR="$libpng_source/contrib" >/dev/null
cmake --build "$BUILD/sanitize" -j "$JOBS"
say "testing with ASan, UBSan and LSan"
ctest --test-dir "$BUILD/sanitize" --output-on-failure -j "$JOBS"

say "building the concurrency test with TSan"
cmake -S "$ROOT" --preset tsan -B "$BUILD/tsan" >/dev/null
cmake --build "$BUILD/tsan" -j "$JOBS" --target concurrency_test qorix
say "testing concurrency with TSan"
ctest --test-dir "$BUILD/tsan" --output-on-failure -R '^concurrency_test\.'

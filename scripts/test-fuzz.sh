#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan into build/fuzz and runs each for a
# bounded time through the fuzz presets (fuzz/CMakeLists.txt): QORIX_FUZZ_SECONDS (60 by
# default) each, QORIX_FUZZ_FORK worker processes (1). The corpus grows in build/fuzz/corpus
# between runs. A crash, a leak or a broken contract stops the run; the input that caused it is
# left in build/fuzz/artifacts/<target>/ and belongs in tests/regressions/ (docs/testing.md).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages "${native_packages[@]}" "${fuzz_packages[@]}"
fetch_source libpng1.6 >/dev/null

say "fuzzing for ${QORIX_FUZZ_SECONDS:-60}s each"
cmake --workflow --preset fuzz
say "fuzzing found nothing"

#!/usr/bin/env bash
# Builds the plug-in and the whole test suite with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer into build/sanitize and runs every test there; the tests load the plug-in
# of their own build tree, so the sanitized tests drive the sanitized plug-in. Then builds the
# concurrency test and its plug-in with ThreadSanitizer into build/tsan and runs it. The
# sanitizers' options are the test presets' (CMakePresets.json).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages "${native_packages[@]}"
fetch_source libpng1.6 >/dev/null

say "testing with ASan, UBSan and LSan"
cmake --workflow --preset sanitize
say "testing concurrency with TSan"
cmake --workflow --preset tsan

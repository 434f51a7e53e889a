#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test: the checks of the checkout,
# then each stage through its workflow preset (CMakePresets.json), then the package's two clones.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# GoogleTest takes options from the environment (GTEST_FILTER, GTEST_REPEAT, ...): every test
# runs as written, whatever the caller has set.
unset "${!GTEST_@}"

"$ROOT/scripts/check-paths.sh"
"$ROOT/scripts/check-readme.sh"
"$ROOT/scripts/check-format.sh"
need_packages "${native_packages[@]}"
fetch_source libpng1.6 >/dev/null
say "testing native"
cmake --workflow --preset native
"$ROOT/scripts/test-sanitize.sh"
"$ROOT/scripts/test-fuzz.sh"
"$ROOT/scripts/test-win32.sh"
"$ROOT/scripts/test-package.sh"
say "all tests passed"

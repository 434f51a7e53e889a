#!/usr/bin/env bash
# Builds the Win32 target and runs its whole suite under Wine (the win32 presets); the package's
# checks are scripts/test-package.sh's.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$ROOT/scripts/build-win32.sh"

# The suite tests the build tree's files; the package's checks name the unpacked ones.
unset QORIX_INSTALLED_DIR
say "testing win32 under Wine"
started=$SECONDS
ctest --preset win32
say "Win32 suite passed in $((SECONDS - started))s"
# The pages the Win32 host makes are opened by the native browser, from the native suite, once
# this build is there to make them.
say "testing the Win32 host's pages in the browser"
ctest --preset win32-page

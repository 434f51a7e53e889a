#!/usr/bin/env bash
# Builds the Win32 target and runs its whole suite under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$ROOT/scripts/build-win32.sh"

# The suite tests the build tree's files; scripts/test-package.sh names the unpacked ones.
unset QORIX_INSTALLED_DIR
say "testing win32 under Wine"
started=$SECONDS
ctest --test-dir "$BUILD/win32" --output-on-failure -j "$JOBS"
say "Win32 suite passed in $((SECONDS - started))s"

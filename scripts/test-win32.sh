#!/usr/bin/env bash
# Builds the Win32 target and runs its whole suite under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$ROOT/scripts/build-win32.sh"

# The first Wine program of a session starts the wineserver and Wine's own services, and they
# keep that program's standard output open, so ctest would wait for them to go. The session is
# started here, away from every test's output; it outlives gaps between tests and ends by itself
# half a minute after the last Wine program.
export WINEPREFIX=$BUILD/wine-prefix
# A server still running from an earlier program keeps serving; starting one then fails, harmlessly.
wineserver -p30 </dev/null >/dev/null 2>&1 || true
"$ROOT/scripts/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1

# The suite tests the build tree's files; scripts/test-package.sh names the unpacked ones.
unset QORIX_INSTALLED_DIR
say "testing win32 under Wine"
started=$SECONDS
ctest --test-dir "$BUILD/win32" --output-on-failure -j "$JOBS"
say "Win32 suite passed in $((SECONDS - started))s"

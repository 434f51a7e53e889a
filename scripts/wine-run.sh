#!/usr/bin/env bash
# Runs a Win32 program under Wine in the project's private prefix (build/wine-prefix, which
# scripts/build-win32.sh makes, or the prefix QORIX_WINE_PREFIX names), without Wine's debug
# output. The Win32 build's emulator: ctest runs every test program through it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# QORIX_WINE_PREFIX names another prefix of the build's, for the cases that need one.
export WINEPREFIX=${QORIX_WINE_PREFIX:-$BUILD/wine-prefix}
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask. No menu builder:
# it would add menu and file-type folders under ~/.config and ~/.local.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# A server that Wine starts by itself ends a few seconds after its last program, and a program
# that comes just as it ends cannot connect ("a wine server seems to be running, but I cannot
# connect to it"). Tests that start one after another meet that moment by chance, so every
# program here is served by one that stays half a minute after the last. While one is running,
# starting another fails at once, harmlessly. The first program of a new server starts Wine's
# own services, which keep that program's standard output open for as long as they run: that
# program is one with no output of anybody's.
if wineserver -p30 </dev/null >/dev/null 2>&1; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"

#!/usr/bin/env bash
# Runs a Win32 program under Wine in the project's private prefix (build/wine-prefix), without
# Wine's debug output. The Win32 build's emulator: ctest runs every test program through it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

export WINEPREFIX=$BUILD/wine-prefix
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask. No menu builder:
# it would add menu and file-type folders under ~/.config and ~/.local.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
exec wine "$@"

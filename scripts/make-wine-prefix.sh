#!/usr/bin/env bash
# Makes a Wine prefix of the build's own, once: the Win32 tests' fixture for a second prefix.
#   usage: make-wine-prefix.sh PREFIX [null]
# With null, Wine's null graphics driver, as in build/wine-prefix; without it, no driver is set,
# so with no display (DISPLAY and WAYLAND_DISPLAY are dropped here) no window can be made.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ $# -ge 1 ] && [ $# -le 2 ] || { say "usage: make-wine-prefix.sh PREFIX [null]"; exit 2; }
unset DISPLAY WAYLAND_DISPLAY
make_wine_prefix "$1" "${2:-}"

#!/usr/bin/env bash
# Installs what the native build lacks and builds the plug-in, its tools and its tests into
# build/native.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages "${native_packages[@]}"
libpng_source=$(fetch_source libpng1.6)
say "building native"
cmake -S "$ROOT" -B "$BUILD/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQORIX_LIBPNG_TESTPNGS_DIR="$libpng_source/contrib/testpngs" >/dev/null
cmake --build "$BUILD/native" -j "$JOBS"

#!/usr/bin/env bash
# Installs what the native build lacks and builds the plug-in, its tools and its tests into
# build/native. With --without-tests (the demo): the plug-in and its tools only, so neither the
# tests' packages nor libpng's source package are needed.
# Each run sets QORIX_BUILD_TESTS itself: the demo and the tests share build/native, and a
# configure keeps whatever the last one cached.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

read_build_arguments "$@"

if [ "$tests" = ON ]; then
    need_packages "${native_packages[@]}"
    libpng_source=$(fetch_source libpng1.6)
    test_options=(-DQORIX_LIBPNG_CONTRIB_DIR="$libpng_source/contrib")
else
    need_packages "${demo_packages[@]}"
    test_options=()
fi
say "building native"
cmake -S "$ROOT" --preset native -B "$BUILD/native" \
    -DQORIX_BUILD_TESTS="$tests" "${test_options[@]}" >/dev/null
cmake --build "$BUILD/native" -j "$JOBS"

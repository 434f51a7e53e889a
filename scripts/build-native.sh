#!/usr/bin/env bash
# Installs what the native build lacks and builds the plug-in, its tools and its tests into
# build/native through the native presets. With --without-tests (the demo): the plug-in and its
# tools only, so neither the tests' packages nor libpng's source package are needed.
# Each run sets QORIX_BUILD_TESTS itself: the demo and the tests share build/native, and a
# configure keeps whatever the last one cached.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

read_build_arguments "$@"

if [ "$tests" = ON ]; then
    need_packages "${native_packages[@]}"
    fetch_source libpng1.6 >/dev/null
else
    need_packages "${demo_packages[@]}"
fi
say "building native"
cmake -S "$ROOT" --preset native -DQORIX_BUILD_TESTS="$tests" >/dev/null
cmake --build --preset native

#!/usr/bin/env bash
# Installs what the Win32 build lacks (the mingw-w64 compilers and the 32-bit Wine), fetches the
# sources of zlib, libpng and libspng, makes the private Wine prefix and builds the plug-in, its
# libraries and its tests into build/win32 through the win32 presets: build/win32/qorix.vfp
# with build/win32/libpng16.dll beside it. With --without-tests: the plug-in and its tools only,
# and no Wine prefix, which only running programs needs.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

read_build_arguments "$@"

# The toolchain's install time is recorded when there was something to install.
toolchain_complete=yes
for package in "${win32_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        toolchain_complete=no
done
started=$SECONDS
need_i386
need_packages "${win32_packages[@]}"
if [ "$toolchain_complete" = no ]; then
    mkdir -p "$BUILD"
    say "Win32 toolchain installed in $((SECONDS - started))s"
    printf '%s toolchain: %ss\n' "$(date -u +%FT%TZ)" "$((SECONDS - started))" \
        >>"$BUILD/build-times.log"
fi

fetch_source zlib >/dev/null
fetch_source libpng1.6 >/dev/null
[ "$tests" = OFF ] || fetch_source libspng >/dev/null

# The private Wine prefix; the null graphics driver lets message boxes exist without a display.
if [ "$tests" = ON ]; then
    make_wine_prefix "$BUILD/wine-prefix" null
fi

say "building win32"
cmake -S "$ROOT" --preset win32 -DQORIX_BUILD_TESTS="$tests" >/dev/null
cmake --build --preset win32

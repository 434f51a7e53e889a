#!/usr/bin/env bash
# Cross-builds, from Debian's source packages, what the Win32 build links against, into
# build/deps/win32/prefix:
#   lib/libz.a                        zlib, static
#   bin/libpng16.dll lib/libpng16.dll.a  libpng with zlib inside and its SSE2 filters on
#   lib/libspng.a                     libspng with zlib, static, for the tests' reference decoder
#   include/                          zlib.h zconf.h png.h pngconf.h pnglibconf.h spng.h
# Each library is built once: a stamp records the source and this script, and a later run with
# the same stamp does nothing. Assumes the mingw compiler is installed (scripts/build-win32.sh).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

DEPS=$BUILD/deps/win32
PREFIX=$DEPS/prefix
CC=i686-w64-mingw32-gcc-posix
AR=i686-w64-mingw32-ar
# The host's stack is only 4-byte aligned; with SSE enabled this compiler realigns it itself
# (-mstackrealign is its default then), so the SSE2 code is safe to call from any host.
CFLAGS=(-O2 -msse2 -pipe)
RECIPE=$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-16)

# Compiles each source into objdir with the given flags, in parallel, and waits for all.
compile_all() {
    local objdir=$1; shift
    local flags=() sources=() pids=() pid source failed=0
    while [ "$1" != "--" ]; do flags+=("$1"); shift; done
    shift
    sources=("$@")
    mkdir -p "$objdir"
    for source in "${sources[@]}"; do
        "$CC" "${flags[@]}" -c "$source" -o "$objdir/$(basename "${source%.c}").o" &
        pids+=($!)
        if [ ${#pids[@]} -ge "$JOBS" ]; then
            wait "${pids[0]}" || failed=1
            pids=("${pids[@]:1}")
        fi
    done
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    return $failed
}

# True when the library's stamp matches this source and this script.
is_built() {
    [ -f "$DEPS/$1.stamp" ] && [ "$(cat "$DEPS/$1.stamp")" = "$2 $RECIPE" ]
}

mark_built() {
    printf '%s %s\n' "$2" "$RECIPE" >"$DEPS/$1.stamp"
}

mkdir -p "$PREFIX/include" "$PREFIX/lib" "$PREFIX/bin"
started=$SECONDS
rebuilt=()

# Debian's zlib source has no win32/ makefile and its configure refuses mingw, so the library
# is compiled directly; zconf.h needs no generation for this compiler.
zlib_source=$(fetch_source zlib)
if ! is_built zlib "$(basename "$zlib_source")"; then
    say "building zlib for Win32"
    rm -rf "$DEPS/zlib"
    compile_all "$DEPS/zlib" "${CFLAGS[@]}" -I"$zlib_source" -- \
        "$zlib_source"/{adler32,compress,crc32,deflate,gzclose,gzlib,gzread,gzwrite,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
    rm -f "$PREFIX/lib/libz.a"
    "$AR" rcs "$PREFIX/lib/libz.a" "$DEPS"/zlib/*.o
    cp "$zlib_source/zlib.h" "$zlib_source/zconf.h" "$PREFIX/include/"
    mark_built zlib "$(basename "$zlib_source")"
    rebuilt+=(zlib)
fi

# libpng as a DLL, zlib linked into it. PNG_BUILD_DLL marks the API for export, so the DLL
# exports libpng's functions and nothing of zlib. The SSE2 filter code is what libpng's own
# build selects on x86 (PNG_INTEL_SSE_OPT=1 with contrib/intel's sources).
libpng_source=$(fetch_source libpng1.6)
if ! is_built libpng "$(basename "$libpng_source") $(cat "$DEPS/zlib.stamp")"; then
    say "building libpng16.dll for Win32"
    rm -rf "$DEPS/libpng"
    mkdir -p "$DEPS/libpng/include"
    cp "$libpng_source/scripts/pnglibconf.h.prebuilt" "$DEPS/libpng/include/pnglibconf.h"
    compile_all "$DEPS/libpng/obj" "${CFLAGS[@]}" -DPNG_BUILD_DLL -DPNG_INTEL_SSE_OPT=1 \
        -I"$DEPS/libpng/include" -I"$libpng_source" -I"$PREFIX/include" -- \
        "$libpng_source"/{png,pngerror,pngget,pngmem,pngpread,pngread,pngrio,pngrtran,pngrutil,pngset,pngtrans,pngwio,pngwrite,pngwtran,pngwutil}.c \
        "$libpng_source"/intel/{intel_init,filter_sse2_intrinsics}.c
    "$CC" -shared -o "$DEPS/libpng/libpng16.dll" "$DEPS"/libpng/obj/*.o "$PREFIX/lib/libz.a" \
        -static-libgcc -Wl,--out-implib,"$DEPS/libpng/libpng16.dll.a" -Wl,--exclude-libs,ALL
    cp "$DEPS/libpng/libpng16.dll" "$PREFIX/bin/"
    cp "$DEPS/libpng/libpng16.dll.a" "$PREFIX/lib/"
    cp "$libpng_source/png.h" "$libpng_source/pngconf.h" "$DEPS/libpng/include/pnglibconf.h" \
        "$PREFIX/include/"
    mark_built libpng "$(basename "$libpng_source") $(cat "$DEPS/zlib.stamp")"
    rebuilt+=(libpng)
fi

# libspng, static, decoding with zlib. Its SIMD paths stay off: the reference decoder is plain
# scalar code, as far from the decoder under test as it can be.
libspng_source=$(fetch_source libspng)
if ! is_built libspng "$(basename "$libspng_source") $(cat "$DEPS/zlib.stamp")"; then
    say "building libspng for Win32"
    rm -rf "$DEPS/libspng"
    compile_all "$DEPS/libspng" "${CFLAGS[@]}" -DSPNG_STATIC -DSPNG_DISABLE_OPT \
        -I"$PREFIX/include" -- "$libspng_source/spng/spng.c"
    rm -f "$PREFIX/lib/libspng.a"
    "$AR" rcs "$PREFIX/lib/libspng.a" "$DEPS"/libspng/*.o
    cp "$libspng_source/spng/spng.h" "$PREFIX/include/"
    mark_built libspng "$(basename "$libspng_source") $(cat "$DEPS/zlib.stamp")"
    rebuilt+=(libspng)
fi

if [ ${#rebuilt[@]} -gt 0 ]; then
    elapsed=$((SECONDS - started))
    say "Win32 dependencies (${rebuilt[*]}) built in ${elapsed}s"
    printf '%s dependencies %s: %ss\n' "$(date -u +%FT%TZ)" "${rebuilt[*]}" "$elapsed" \
        >>"$DEPS/build-times.log"
else
    say "Win32 dependencies up to date"
fi

#!/usr/bin/env bash
# Cross-builds, from Debian's source packages, what the Win32 build links against, into
# build/deps/win32/prefix:
#   lib/libz.a                        zlib, static
#   bin/libpng16.dll                  libpng with zlib inside and its SSE2 filters on, with
#                                     version information; its debug information stays in it
#   lib/libspng.a                     libspng with zlib, static, for the tests' reference decoder
#   include/                          zlib.h zconf.h png.h pngconf.h pnglibconf.h spng.h
# Each library is built once: a stamp records the source and this script, and a later run with
# the same stamp does nothing. Assumes the mingw compiler is installed (scripts/build-win32.sh).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

DEPS=$BUILD/deps/win32
PREFIX=$DEPS/prefix
CC=i686-w64-mingw32-gcc-posix
AR=i686-w64-mingw32-ar
WINDRES=i686-w64-mingw32-windres
# The host's stack is only 4-byte aligned; with SSE enabled this compiler realigns it itself
# (-mstackrealign is its default then), so the SSE2 code is safe to call from any host.
CFLAGS=(-O2 -msse2 -pipe)
# Debug information with paths relative to the build tree, so that two builds of one commit give
# the same bytes wherever they are; the compiler's working directory is mapped as well.
DEBUG_FLAGS=(-g "-ffile-prefix-map=$BUILD=build")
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

# Prints the named #define's value from a header, without quotes; fails when it is not there.
define_in() {
    local value
    value=$(sed -n "s/^#define $2 \{1,\}\"\{0,1\}\([^\"]*\)\"\{0,1\}\$/\1/p" "$1" | head -n 1)
    [ -n "$value" ] || { say "no $2 in $1"; return 1; }
    printf '%s\n' "$value"
}

# Prints the version resource of libpng16.dll: libpng's version and licence from its sources,
# and the zlib inside. The licence line is libpng's own heading; nothing here is typed twice.
write_libpng_resources() {
    local libpng_source=$1 zlib_source=$2 version major minor release build zlib copyright licence
    version=$(define_in "$libpng_source/png.h" PNG_LIBPNG_VER_STRING)
    major=$(define_in "$libpng_source/png.h" PNG_LIBPNG_VER_MAJOR)
    minor=$(define_in "$libpng_source/png.h" PNG_LIBPNG_VER_MINOR)
    release=$(define_in "$libpng_source/png.h" PNG_LIBPNG_VER_RELEASE)
    build=$(define_in "$libpng_source/png.h" PNG_LIBPNG_VER_BUILD)
    zlib=$(define_in "$zlib_source/zlib.h" ZLIB_VERSION)
    copyright=$(grep -m 1 -o 'Copyright (c) [0-9-]* The PNG Reference Library Authors' \
        "$libpng_source/LICENSE") || { say "no copyright line in libpng's LICENSE"; return 1; }
    licence=$(grep -m 1 -x 'PNG Reference Library License version [0-9]*' \
        "$libpng_source/LICENSE") || { say "no licence heading in libpng's LICENSE"; return 1; }
    cat <<RC
#include <winver.h>

1 VERSIONINFO
FILEVERSION $major,$minor,$release,$build
PRODUCTVERSION $major,$minor,$release,$build
FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
FILEFLAGS 0
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_DLL
FILESUBTYPE VFT2_UNKNOWN
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040904B0"
        BEGIN
            VALUE "FileDescription", "libpng $version, the PNG reference library, with zlib $zlib inside"
            VALUE "FileVersion", "$version"
            VALUE "ProductName", "libpng"
            VALUE "ProductVersion", "$version"
            VALUE "InternalName", "libpng16"
            VALUE "OriginalFilename", "libpng16.dll"
            VALUE "LegalCopyright", "$copyright. $licence (libpng License); zlib $zlib inside: zlib License."
            VALUE "Comments", "zlib $zlib is linked inside. Licence texts: LICENSE-libpng.txt and LICENSE-zlib.txt."
        END
    END
    BLOCK "VarFileInfo"
    BEGIN
        VALUE "Translation", 0x409, 1200
    END
END
RC
}

# True when the library's stamp matches this source and this script.
is_built() {
    [ -f "$DEPS/$1.stamp" ] && [ "$(cat "$DEPS/$1.stamp")" = "$2 $RECIPE" ]
}

mark_built() {
    printf '%s %s\n' "$2" "$RECIPE" >"$DEPS/$1.stamp"
}

mkdir -p "$PREFIX/include" "$PREFIX/lib" "$PREFIX/bin"
cd "$DEPS"
started=$SECONDS
rebuilt=()

# Debian's zlib source has no win32/ makefile and its configure refuses mingw, so the library
# is compiled directly; zconf.h needs no generation for this compiler.
zlib_source=$(fetch_source zlib)
if ! is_built zlib "$(basename "$zlib_source")"; then
    say "building zlib for Win32"
    rm -rf "$DEPS/zlib"
    compile_all "$DEPS/zlib" "${CFLAGS[@]}" "${DEBUG_FLAGS[@]}" -I"$zlib_source" -- \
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
    compile_all "$DEPS/libpng/obj" "${CFLAGS[@]}" "${DEBUG_FLAGS[@]}" -DPNG_BUILD_DLL -DPNG_INTEL_SSE_OPT=1 \
        -I"$DEPS/libpng/include" -I"$libpng_source" -I"$PREFIX/include" -- \
        "$libpng_source"/{png,pngerror,pngget,pngmem,pngpread,pngread,pngrio,pngrtran,pngrutil,pngset,pngtrans,pngwio,pngwrite,pngwtran,pngwutil}.c \
        "$libpng_source"/intel/{intel_init,filter_sse2_intrinsics}.c
    write_libpng_resources "$libpng_source" "$zlib_source" >"$DEPS/libpng/libpng16.rc"
    "$WINDRES" -O coff "$DEPS/libpng/libpng16.rc" "$DEPS/libpng/libpng16.res.o"
    # The linker derives the DLL's preferred base address from the output name as written, so
    # the name is given without a folder: the same address wherever the build tree is. Its map
    # (build/deps/win32/libpng/libpng16.dll.map) tells the package test what went into the DLL.
    (cd "$DEPS/libpng" && "$CC" -shared -o libpng16.dll obj/*.o libpng16.res.o \
        "$PREFIX/lib/libz.a" -static-libgcc \
        -Wl,--exclude-libs,ALL -Wl,--no-insert-timestamp -Wl,-Map=libpng16.dll.map)
    cp "$DEPS/libpng/libpng16.dll" "$PREFIX/bin/"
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

#!/usr/bin/env bash
# Builds the Windows download, dist/qorix-<version>-win32.zip, from the Win32 build:
#   qorix-<version>-win32/qorix.vfp, libpng16.dll   stripped; their debug information stays in
#                         qorix-host.exe            build/package/debug, named by a debuglink
#   README-Windows.txt                               installing, messages, limits
#   LICENSE.txt, LICENSE-*.txt                       the project's licence and the notices of
#                                                    the components inside the programs, as
#                                                    packaging/notices.txt lists them
# The text files have CR LF line ends. One commit gives the same bytes wherever and whenever it
# is built: no time stamps or build paths in the DLLs, and the zip's files in a fixed order
# with the commit's date (SOURCE_DATE_EPOCH, when set, instead). With --without-tests the Win32
# build leaves out the tests (scripts/build-win32.sh), which the package does not hold.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

case ${1:-} in
    "" | --without-tests) ;;
    *) say "usage: package.sh [--without-tests]"; exit 2 ;;
esac
"$ROOT/scripts/build-win32.sh" "$@"
need_packages "${package_packages[@]}"

WIN32_BUILD=$BUILD/win32
OBJCOPY=i686-w64-mingw32-objcopy
STRIP=i686-w64-mingw32-strip
version=$(cat "$WIN32_BUILD/qorix-version.txt")
name=qorix-$version-win32
work=$BUILD/package
stage=$work/$name
debug=$work/debug
zip_file=$ROOT/dist/$name.zip
include=$WIN32_BUILD/deps/include

# A quoted #define's value from a header.
quoted_define() {
    sed -n "s/^#define $2 \{1,\}\"\([^\"]*\)\"\$/\1/p" "$1" | head -n 1
}

# The commit's time, so every build of it dates the files alike; a checkout without git history
# needs SOURCE_DATE_EPOCH. A user's log.showSignature would add lines to git's output.
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    epoch=$SOURCE_DATE_EPOCH
elif ! epoch=$(git -C "$ROOT" -c log.showSignature=false log -1 --format=%ct 2>/dev/null) ||
        [ -z "$epoch" ]; then
    say "no git history here: set SOURCE_DATE_EPOCH to the release's time in seconds"
    exit 1
fi

rm -rf "$work"
mkdir -p "$stage" "$debug" "$ROOT/dist"

# The debug information goes to build/package/debug, the DLL is stripped, and the debuglink
# names the debug file with its checksum, which a debugger checks before it uses the file.
# Rewriting a PE file stamps it with the time, or with SOURCE_DATE_EPOCH when that is set: 0
# keeps the linker's zero.
ship_dll() {
    local from=$1 file
    file=$(basename "$from")
    SOURCE_DATE_EPOCH=0 "$OBJCOPY" --only-keep-debug "$from" "$debug/$file.debug"
    SOURCE_DATE_EPOCH=0 "$STRIP" --strip-unneeded -o "$stage/$file" "$from"
    SOURCE_DATE_EPOCH=0 "$OBJCOPY" --add-gnu-debuglink="$debug/$file.debug" "$stage/$file"
}
ship_dll "$WIN32_BUILD/qorix.vfp"
ship_dll "$WIN32_BUILD/libpng16.dll"
ship_dll "$WIN32_BUILD/qorix-host.exe"

# Windows' line ends, whatever the source has.
crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1" >"$2"; }
# The notices, each as it stands, of the components packaging/notices.txt names.
read_notices
notices=()
for index in "${!notice_components[@]}"; do
    [ "${notice_files[$index]}" != - ] || continue
    text=$(notice_text_file "${notice_texts[$index]}")
    [ -s "$text" ] || { say "no notice text $text for ${notice_components[$index]}"; exit 1; }
    crlf "$text" "$stage/${notice_files[$index]}"
    notices+=("${notice_files[$index]}")
done
libpng_version=$(quoted_define "$include/png.h" PNG_LIBPNG_VER_STRING)
zlib_version=$(quoted_define "$include/zlib.h" ZLIB_VERSION)
[ -n "$libpng_version" ] && [ -n "$zlib_version" ] || { say "no libpng or zlib version"; exit 1; }
sed -e "s/@VERSION@/$version/g" -e "s/@LIBPNG_VERSION@/$libpng_version/g" \
    -e "s/@ZLIB_VERSION@/$zlib_version/g" "$ROOT/packaging/README-Windows.txt" >"$work/README"
if grep -q '@[A-Z_]*@' "$work/README"; then
    say "packaging/README-Windows.txt has a placeholder this script does not fill"
    exit 1
fi
crlf "$work/README" "$stage/README-Windows.txt"

# The archive's order is this list's; no directory entries, no owner or extra time fields, and
# the zip's local-time dates are taken in UTC.
files=(qorix.vfp libpng16.dll qorix-host.exe README-Windows.txt "${notices[@]}")
chmod 0644 "${files[@]/#/$stage/}"
touch -d "@$epoch" "${files[@]/#/$stage/}"
rm -f "$work/$name.zip"
(cd "$work" && TZ=UTC zip -X -D -q -9 "$name.zip" "${files[@]/#/$name/}")
mv "$work/$name.zip" "$zip_file"
say "$zip_file: $(sha256sum "$zip_file" | cut -d' ' -f1)"

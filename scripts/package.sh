#!/usr/bin/env bash
# Builds the Windows download, dist/qorix-<version>-win32.zip, from the Win32 build with CPack
# (cmake/win32_package.cmake says what it holds and how its bytes stay the same). With
# --without-tests the Win32 build leaves out the tests (scripts/build-win32.sh), which the
# package does not hold.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

case ${1:-} in
    "" | --without-tests) ;;
    *) say "usage: package.sh [--without-tests]"; exit 2 ;;
esac
"$ROOT/scripts/build-win32.sh" "$@"
need_packages "${package_packages[@]}"
say "packaging"
cpack --preset win32 >/dev/null
# CPack stages the files beside the zip; only the zip is the download.
rm -rf "$ROOT/dist/_CPack_Packages"
zip_file=$ROOT/dist/qorix-$(cat "$BUILD/win32/qorix-version.txt")-win32.zip
say "$zip_file: $(sha256sum "$zip_file" | cut -d' ' -f1)"

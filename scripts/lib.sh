# Shared by the project's scripts: where things are, and installing what a machine lacks.
# Source it; it sets ROOT (the checkout) and BUILD (the build tree, where fetched and built
# dependencies are cached between runs).

set -euo pipefail

# One locale for every tool, whatever the caller's: C.UTF-8, which Debian's C library always has.
# Wine maps Windows file names to Unix ones through it, and without a UTF-8 one it cannot make a
# file whose name has a letter outside ASCII; sort orders and tools' messages stay the same too.
export LC_ALL=C.UTF-8
unset LANGUAGE

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The presets in CMakePresets.json build into build/<preset>.
BUILD=$ROOT/build
JOBS=$(nproc 2>/dev/null || echo 2)
# Builds and tests run on every processor this process may use, unless the caller says otherwise;
# a workflow preset takes no -j, so these say it.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$JOBS}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$JOBS}

say() { printf '== %s\n' "$*" >&2; }

# The build scripts' arguments: none, or --without-tests. Sets tests to ON or OFF.
read_build_arguments() {
    tests=ON
    case ${1:-} in
        "") ;;
        --without-tests) tests=OFF ;;
        *) say "usage: $(basename "$0") [--without-tests]"; exit 2 ;;
    esac
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get update runs at most once per run of a top-level script.
apt_update_once() {
    if [ -z "${QORIX_APT_UPDATED:-}" ]; then
        as_root apt-get update -q >&2
        export QORIX_APT_UPDATED=1
    fi
}

# Installs the Debian packages given that are not installed yet.
need_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing ${missing[*]}"
    apt_update_once
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
    # What this checkout installed, so that it can be removed again (README.md).
    mkdir -p "$BUILD"
    printf '%s\n' "${missing[@]}" >>"$BUILD/installed-packages.txt"
}

# The i386 architecture, for the 32-bit Windows loader.
need_i386() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
        unset QORIX_APT_UPDATED
    fi
}

# Debian's source packages, for the Win32 build's zlib, libpng and libspng and libpng's test images.
source_entries_file=/etc/apt/sources.list.d/qorix-deb-src.sources
need_source_entries() {
    [ -f "$source_entries_file" ] && return 0
    as_root tee "$source_entries_file" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    unset QORIX_APT_UPDATED
}

# Unpacks Debian's source package into $BUILD/deps/src/<package> once (cmake/source_packages.cmake
# finds it there); prints its directory.
fetch_source() {
    local package=$1 dest=$BUILD/deps/src/$1
    if [ ! -f "$dest/.fetched" ]; then
        need_packages "${source_packages[@]}"
        need_source_entries
        apt_update_once
        rm -rf "$dest" && mkdir -p "$dest"
        if ! (cd "$dest" && apt-get source -q "$package" >&2); then
            say "cannot fetch the source package $package"
            return 1
        fi
        touch "$dest/.fetched"
    fi
    find "$dest" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# Makes the Wine prefix $1 once (a marker file says it is complete), a prefix of the build's own
# so that nothing of a user's ~/.wine is used or changed, with no menu builder, which would add
# folders under ~/.config and ~/.local. With null as $2, Wine's null graphics driver, which lets
# windows and message boxes exist without a display; without it, Wine's own choice, which on a
# machine without a display can make no window at all, as on a headless job.
make_wine_prefix() {
    local prefix=$1 graphics=${2:-}
    [ -f "$prefix/.qorix-ready" ] && return 0
    say "making the Wine prefix $prefix"
    rm -rf "$prefix"
    mkdir -p "$prefix"
    (
        export WINEPREFIX=$prefix WINEDEBUG=-all
        export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
        wineboot -i >/dev/null 2>&1
        if [ "$graphics" = null ]; then
            wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
        fi
        wineserver -w
    )
    touch "$prefix/.qorix-ready"
}

# The Debian packages each command installs when they are missing. README.md lists them, and
# scripts/check-readme.sh, run by scripts/test.sh, holds the two to the same lists.
# The demo's build: the plug-in, qorix-host and qorix-make-series; ffmpeg for qorix-host's video
# command; nlohmann/json's headers for its JSON output and CLI11's for its command lines, stb's
# headers (image resizing, TrueType) and the DejaVu font for its pictures, which the Win32 build
# uses too.
demo_packages=(cmake make g++ libpng-dev nlohmann-json3-dev libcli11-dev libstb-dev fonts-dejavu-core ffmpeg)
# The tests' own: GoogleTest's sources, the reference decoder, binutils for the export check,
# Chromium to open the page in.
test_packages=(googletest libspng-dev binutils chromium)
# apt-get source, for libpng's test images and the Win32 build's zlib and libpng.
source_packages=(dpkg-dev)
# The layout check of the sources (scripts/check-format.sh).
format_packages=(clang-format-14)
# The fuzz targets.
fuzz_packages=(clang-14 libclang-rt-14-dev)
# The Win32 build and Wine to run it; wine32 needs the i386 architecture (need_i386).
win32_packages=(cmake make googletest nlohmann-json3-dev libcli11-dev libstb-dev fonts-dejavu-core g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386)
# The zip file of the Windows download (cmake/reproducible_zip.cmake).
package_packages=(zip)
# The native build with its tests.
native_packages=("${demo_packages[@]}" "${test_packages[@]}")

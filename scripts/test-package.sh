#!/usr/bin/env bash
# Builds the Windows download (scripts/package.sh) and checks it as a user gets it: its file
# list, CR LF text, the notice of every component that the links put into its programs, DLLs
# without debug sections or build paths but with a debuglink, their export and import tables,
# and, unpacked into a fresh folder with a space and a letter outside ASCII in its path, the
# Windows host test run on its files under Wine. Then builds it again in two fresh clones of
# the commit and checks that both give the same bytes.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$ROOT/scripts/package.sh"

WIN32_BUILD=$BUILD/win32
OBJDUMP=i686-w64-mingw32-objdump
STRINGS=i686-w64-mingw32-strings
version=$(cat "$WIN32_BUILD/qorix-version.txt")
name=qorix-$version-win32
zip_file=$ROOT/dist/$name.zip
failures=0

fail() {
    say "package: $*"
    failures=$((failures + 1))
}

say "checking $zip_file"
expected="$name/qorix.vfp
$name/libpng16.dll
$name/qorix-host.exe
$name/README-Windows.txt
$name/LICENSE.txt
$name/LICENSE-libpng.txt
$name/LICENSE-zlib.txt
$name/LICENSE-mingw-w64.txt
$name/LICENSE-json.txt
$name/LICENSE-CLI11.txt"
listed=$(cmake -E tar tf "$zip_file")
[ "$listed" = "$expected" ] || fail "files are [${listed//$'\n'/ }], expected [${expected//$'\n'/ }]"

unpacked=$(mktemp -d "$BUILD/package-test.XXXXXX")
clones=()
trap 'rm -rf "$unpacked" "${clones[@]}"' EXIT
folder="$unpacked/plug ins é"
mkdir -p "$folder"
(cd "$folder" && cmake -E tar xf "$zip_file")
installed=$folder/$name

read_notices
texts=(README-Windows.txt)
for index in "${!notice_files[@]}"; do
    [ "${notice_files[$index]}" = - ] || texts+=("${notice_files[$index]}")
done
for text in "${texts[@]}"; do
    [ -s "$installed/$text" ] || { fail "$text is missing or empty"; continue; }
    if grep -q -v $'\r$' "$installed/$text"; then fail "$text has a line without CR LF"; fi
done
# Each notice is its text as it stands, and the user's guide names it.
for index in "${!notice_files[@]}"; do
    notice=${notice_files[$index]}
    [ "$notice" != - ] && [ -f "$installed/$notice" ] || continue
    source_text=$(notice_text_file "${notice_texts[$index]}")
    cmp -s <(tr -d '\r' <"$installed/$notice") <(tr -d '\r' <"$source_text") ||
        fail "$notice is not $source_text as it stands"
    grep -q -F "$notice" "$installed/README-Windows.txt" || fail "README-Windows.txt does not name $notice"
done
grep -q -F "dist/$name.zip" "$ROOT/README.md" || fail "README.md does not name dist/$name.zip"

# Every component that a shipped program's link put into it has its notice in the package, or
# is one whose licence asks for none; the components come from each link's map, so one that a
# new dependency brings fails here until packaging/notices.txt gives its notice.
declare -A link_maps=(
    [qorix.vfp]=$WIN32_BUILD/qorix.vfp.map
    [libpng16.dll]=$WIN32_BUILD/libpng16.dll.map
    [qorix-host.exe]=$WIN32_BUILD/host/qorix-host.exe.map
)
for dll in qorix.vfp libpng16.dll qorix-host.exe; do
    map=${link_maps[$dll]}
    [ -f "$map" ] || { fail "no linker map $map for $dll"; continue; }
    components=$("$ROOT/scripts/linked-components.sh" "$map") ||
        fail "$dll holds files whose component is unknown (above)"
    while IFS=$'\t' read -r component brought; do
        [ -n "$component" ] || continue
        notice=
        for index in "${!notice_components[@]}"; do
            [ "${notice_components[$index]}" = "$component" ] && notice=${notice_files[$index]}
        done
        if [ -z "$notice" ]; then
            fail "$dll contains $component, which has no notice in the package (packaging/notices.txt): $brought"
        elif [ "$notice" != - ] && [ ! -s "$installed/$notice" ]; then
            fail "$dll contains $component, whose notice $notice is not in the package"
        fi
    done <<<"$components"
done
# The plug-in starts no thread and carries no thread library, whose TLS callback would run in
# every thread the host starts or ends.
if grep -q '^[^ ]*libpthread\.a(' "${link_maps[qorix.vfp]}"; then
    fail "qorix.vfp takes members of winpthreads (libpthread.a): $(grep -m 1 -A 1 'libpthread\.a(' "${link_maps[qorix.vfp]}" | tr -s ' \n' ' ')"
fi

# Each tool's whole output is read before it is searched: grep -q stopping early would fail
# the pipe.
for dll in qorix.vfp libpng16.dll qorix-host.exe; do
    headers=$("$OBJDUMP" -h "$installed/$dll")
    private=$("$OBJDUMP" -p "$installed/$dll")
    text=$("$STRINGS" -a "$installed/$dll")
    if grep -q ' \.debug_' <<<"$headers"; then fail "$dll has debug sections"; fi
    grep -q ' \.gnu_debuglink ' <<<"$headers" || fail "$dll has no debuglink"
    [ -f "$BUILD/package/debug/$dll.debug" ] || fail "$dll.debug is not in the build tree"
    grep -q -x -F "$dll.debug" <<<"$text" || fail "the debuglink of $dll does not name $dll.debug"
    # The link time stamp is zero; a build's time would make every build's bytes differ.
    grep -q '^Time/Date.*1970' <<<"$private" || fail "$dll has a time stamp"
    for path in "$ROOT" "$BUILD"; do
        if grep -q -F "$path" <<<"$text"; then fail "$dll holds $path"; fi
    done
done
cmake -DOBJDUMP="$OBJDUMP" -DMODULE="$installed/qorix.vfp" \
    "-DEXPORTS=vfGetPluginInfo;vfGetPluginFunc" -DALLOWED_IMPORTS=libpng16.dll \
    -P "$ROOT/tests/check_pe_tables.cmake" >/dev/null || fail "qorix.vfp's tables"
cmake -DOBJDUMP="$OBJDUMP" -DMODULE="$installed/libpng16.dll" \
    -P "$ROOT/tests/check_pe_tables.cmake" >/dev/null || fail "libpng16.dll's tables"
# The compiler's runtime is inside qorix-host.exe too; it loads qorix.vfp at run time.
cmake -DOBJDUMP="$OBJDUMP" -DMODULE="$installed/qorix-host.exe" -DEXPORTS= -DALLOWED_IMPORTS=libpng16.dll \
    -P "$ROOT/tests/check_pe_tables.cmake" >/dev/null || fail "qorix-host.exe's tables"

windows_dir=Z:$(printf '%s' "$installed" | tr '/' '\\')
QORIX_INSTALLED_DIR=$windows_dir "$ROOT/scripts/wine-run.sh" \
    "$WIN32_BUILD/windows_host/windows_host_test.exe" </dev/null | tr -d '\r' ||
    fail "the Windows host test on the unpacked files"

# qorix-host.exe from the unpacked folder, with the qorix.vfp beside it: its version, and a check
# of a small series made with the Win32 series maker, sound and then with a frame cut short,
# whose message box the host takes into its report.
wine_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }
host_exe=$installed/qorix-host.exe
shown=$("$ROOT/scripts/wine-run.sh" "$host_exe" --version </dev/null | tr -d '\r') || true
[ "$shown" = "qorix-host $version" ] || fail "qorix-host.exe --version says '$shown'"
series=$unpacked/series
mkdir -p "$series"
"$ROOT/scripts/wine-run.sh" "$WIN32_BUILD/qorix-make-series.exe" "$(wine_path "$series")" take \
    --frames 3 --width 16 --height 8 </dev/null >/dev/null || fail "qorix-make-series.exe"
checked=$("$ROOT/scripts/wine-run.sh" "$host_exe" check "$(wine_path "$series/take0001.png")" </dev/null | tr -d '\r') ||
    fail "qorix-host.exe check of a sound series: $checked"
grep -q -x -F '3 frames checked: 3 sound, 0 with problems' <<<"$checked" || fail "qorix-host.exe check: $checked"
truncate -s 100 "$series/take0002.png"
status=0
checked=$("$ROOT/scripts/wine-run.sh" "$host_exe" check "$(wine_path "$series/take0001.png")" </dev/null | tr -d '\r') ||
    status=$?
[ "$status" -eq 3 ] || fail "qorix-host.exe check of a damaged frame ended with $status"
grep -q '^frame 1, take0002.png: damaged: .' <<<"$checked" || fail "qorix-host.exe check: $checked"

# The same commit packaged in two clones, one under /tmp and one under /var/tmp: the paths of
# their build trees sort before and after the system's own libraries under /usr, so anything the
# linker orders by the paths of its inputs comes out differently. They also differ in umask and
# time zone (a POSIX TZ needs no zone files). Both reuse the source packages already fetched
# here, and neither builds the tests.
commit=$(git -C "$ROOT" rev-parse HEAD)
clone_package() {
    local parent=$1 umask_value=$2 zone=$3 clone
    clone=$(mktemp -d "$parent/qorix-package.XXXXXX")
    clones+=("$clone")
    # A user's git settings (core.autocrlf, say) would change the clone's files.
    (umask "$umask_value" && export TZ=$zone &&
        GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git clone -q "$ROOT" "$clone/qorix" &&
        cd "$clone/qorix" && git checkout -q --detach "$commit" &&
        mkdir -p build/deps && cp -a "$BUILD/deps/src" build/deps/ &&
        bash scripts/package.sh --without-tests) >"$clone/package.log" 2>&1 ||
        { tail -n 20 "$clone/package.log" >&2; return 1; }
}
say "packaging commit ${commit:0:12} in clones under /tmp and /var/tmp"
if clone_package /tmp 022 UTC0 && clone_package /var/tmp 077 XYZ-14; then
    first=${clones[0]}/qorix/dist/$name.zip
    second=${clones[1]}/qorix/dist/$name.zip
    if ! cmp -s "$first" "$second"; then
        mkdir -p "$first.files" "$second.files"
        (cd "$first.files" && cmake -E tar xf "$first")
        (cd "$second.files" && cmake -E tar xf "$second")
        differing=$(cd "$first.files/$name" && for file in *; do
            cmp -s "$file" "$second.files/$name/$file" || printf ' %s' "$file"; done)
        fail "the clones' packages differ (files:${differing:- none, the zip itself})"
    fi
else
    fail "the package does not build in a fresh clone"
fi

if [ "$failures" -gt 0 ]; then
    say "package: $failures check(s) failed"
    exit 1
fi
say "package checked: $zip_file"

#!/usr/bin/env bash
# Prints what went into a Win32 binary, read from its link: one "component<TAB>what brought it"
# line for each component, sorted. A component is the Debian source package that a file of the
# link comes from (gcc-mingw-w64, mingw-w64, zlib, ...), or qorix for the checkout's own files.
#   usage: linked-components.sh MAP
# MAP is the linker's map of the binary (-Wl,-Map), written in the folder the link ran in. The
# files are:
#   - every archive member the linker took and every object it loaded;
#   - for an object built here (in the build tree), the sources its debug information names as
#     holding its code, headers included, so code that a header-only library puts into it counts.
# A file of the system counts for the installed package that holds it (dpkg -S). A source
# compiled here belongs to the checkout (./PATH in the debug information) or to the Debian
# source package unpacked in build/deps/src (build/deps/src/PACKAGE/...). Anything else is
# reported on standard error and ends the script with status 1 after the list.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ $# -eq 1 ] && [ -f "$1" ] || { say "usage: linked-components.sh MAP"; exit 2; }
map=$1
map_folder=$(cd "$(dirname "$map")" && pwd -P)
build_tree=$(mkdir -p "$BUILD" && cd "$BUILD" && pwd -P)
OBJDUMP=i686-w64-mingw32-objdump
AR=i686-w64-mingw32-ar
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

problems=0
problem() {
    say "$(basename "$map"): $*"
    problems=$((problems + 1))
}

declare -A evidence=()        # component -> the first file found for it
system_files=()               # files of the system, with what brought each, for one dpkg call
declare -A system_evidence=()

# Notes a component, keeping the first file that brought it.
found() {
    [ -n "${evidence[$1]:-}" ] || evidence[$1]=$2
}

# The link's inputs that went into the binary, one a line: "MEMBER<TAB>ARCHIVE" for each archive
# member taken (the map's first section, where the reason follows on the line or the next), and
# "LOAD<TAB>FILE" for each file loaded, archives and DLLs included, which are sorted out below.
map_inputs() {
    awk '
        /^Archive member included/ { members = 1; next }
        /^(Discarded input sections|Memory Configuration|Allocating common symbols)/ { members = 0 }
        members && match($0, /^[^ \t(][^(]*\([^)]*\)/) {
            entry = substr($0, 1, RLENGTH)
            open = index(entry, "(")
            print substr(entry, open + 1, length(entry) - open - 1) "\t" substr(entry, 1, open - 1)
        }
        /^LOAD / { print "LOAD\t" substr($0, 6) }
    ' "$map"
}

# The paths the debug information of an object names as holding code: each compilation unit's
# source and every file its line table moves to (the line table shows a unit's own source by
# its bare name at first, which the unit's name already gives).
debug_sources() {
    local object=$1
    "$OBJDUMP" --dwarf=info --dwarf-depth=1 "$object" 2>/dev/null |
        sed -n 's/^ *<[0-9a-f]*> *DW_AT_name *: \(([^)]*): \)\{0,1\}//p'
    "$OBJDUMP" --dwarf=decodedline "$object" 2>/dev/null |
        sed -n '/^Contents of /d; /^CU: /d; /^[^ ].*\/[^/]*:$/s/:$//p'
}

# True when an object holds nothing but resources (version information, a manifest), which the
# build compiles from the checkout's own .rc files.
only_resources() {
    local sections
    sections=$("$OBJDUMP" -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }' | sort -u)
    [ "$sections" = ".rsrc" ]
}

# Finds the components of an object built here, through its debug information.
built_object() {
    local object=$1 name=$2 path sources
    sources=$(debug_sources "$object" | sort -u)
    if [ -z "$sources" ]; then
        if only_resources "$object"; then
            found qorix "$name"
        else
            problem "$name was built here without debug information, so its sources are unknown"
        fi
        return
    fi
    while IFS= read -r path; do
        case $path in
            "<"*) ;;
            /*) system_file "$path" "$path, in $name" ;;
            build/deps/src/*/*)
                path=${path#build/deps/src/}
                found "${path%%/*}" "build/deps/src/$path, in $name" ;;
            ./*)
                if [ -e "$ROOT/${path#./}" ]; then
                    found qorix "$path, in $name"
                else
                    problem "$name names $path, which is not in the checkout"
                fi ;;
            *) problem "$name names $path, which is neither the system's, the checkout's nor a source package's" ;;
        esac
    done <<<"$sources"
}

system_file() {
    local real
    real=$(realpath -m "$1")
    if [ -z "${system_evidence[$real]:-}" ]; then
        system_evidence[$real]=$2
        system_files+=("$real")
    fi
}

# The inputs, each archive member and object once.
declare -A seen=()
while IFS=$'\t' read -r member given; do
    file=$given
    case $file in /*) ;; *) file=$map_folder/$file ;; esac
    if [ "$member" = LOAD ]; then
        case $file in
            # Archives count by the members taken; a DLL or a .def file only names imports
            # and exports, and brings no code.
            *.a | *.dll | *.def) continue ;;
        esac
        # The linker's own pieces (the import entries it makes for a DLL, "dll stuff") are
        # loaded under bare names that are no file.
        [[ $given == */* ]] || [ -e "$file" ] || continue
    fi
    if [ ! -e "$file" ]; then
        [ -n "${seen[$file]:-}" ] || problem "$given is gone: build again"
        seen[$file]=1
        continue
    fi
    real=$(realpath "$file")
    key=$real
    [ "$member" = LOAD ] || key="$real($member)"
    [ -z "${seen[$key]:-}" ] || continue
    seen[$key]=1
    if [[ $real != "$build_tree"/* ]]; then
        system_file "$real" "$key"
    elif [ "$member" = LOAD ]; then
        built_object "$real" "${real#"$build_tree"/}"
    else
        extracted=$scratch/${#seen[@]}.o
        "$AR" p "$real" "$member" >"$extracted"
        built_object "$extracted" "${real#"$build_tree"/}($member)"
    fi
done < <(map_inputs)

# The system's files by package, in one call: "package: path" for each file a package holds.
if [ ${#system_files[@]} -gt 0 ]; then
    declare -A source_of=()
    declare -A owned=()
    while IFS= read -r line; do
        package=${line%%: *}
        path=${line#*: }
        [ -n "${system_evidence[$path]:-}" ] || continue
        owned[$path]=1
        package=${package%%,*}
        if [ -z "${source_of[$package]:-}" ]; then
            source_of[$package]=$(dpkg-query -W -f='${source:Package}' "$package")
        fi
        found "${source_of[$package]}" "${system_evidence[$path]} (Debian package $package)"
    done < <(dpkg -S "${system_files[@]}" 2>/dev/null || true)
    for path in "${system_files[@]}"; do
        [ -n "${owned[$path]:-}" ] ||
            problem "${system_evidence[$path]} is in no installed Debian package, so its origin is unknown"
    done
fi

for component in "${!evidence[@]}"; do
    printf '%s\t%s\n' "$component" "${evidence[$component]}"
done | sort
[ "$problems" -eq 0 ]

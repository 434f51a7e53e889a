#!/usr/bin/env bash
# Checks that no tracked file of the checkout refers to a place outside it, so that a fresh
# clone has everything its builds and tests read. Prints file:line: path for each finding:
# - a relative path whose ".." steps climb above the checkout's root, counted from the file's
#   folder (from the root for paths on PROJECT_SOURCE_DIR, CMAKE_SOURCE_DIR or ROOT), or that
#   climbs to a place in the checkout that no tracked file is in;
# - an absolute path outside the system's own folders.
# Needs no build; git lists the tracked files.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

cd "$ROOT"
if ! listed=$(git ls-files -z | tr '\0' '\n') || [ -z "$listed" ]; then
    say "git lists no tracked files in $ROOT: nothing to check against"
    exit 1
fi
mapfile -t tracked <<<"$listed"
failed=0

# Folders of the system that a project may name: installed packages and their files, system
# configuration, devices, the kernel's views of processes and hardware, temporary files.
system_folders=(/usr /etc /bin /sbin /lib /lib32 /lib64 /dev /proc /sys /tmp /var/tmp)

system_folder() {
    local folder
    for folder in "${system_folders[@]}"; do
        case $1 in "$folder" | "$folder"/*) return 0 ;; esac
    done
    return 1
}

report() {
    printf '%s:%s: %s (%s)\n' "$1" "$2" "$3" "$4"
    failed=1
}

# Whether a path inside the checkout (relative to its root, no "." or ".." steps) is a tracked
# file or a folder that holds one; the root itself is.
tracked_place() {
    local place=$1 file
    [ -z "$place" ] && return 0
    for file in "${tracked[@]}"; do
        case $file in "$place" | "$place"/*) return 0 ;; esac
    done
    return 1
}

# Walks the steps of a path from a folder of the checkout (relative to the root, "" for the
# root). Prints where it ends, relative to the root; fails when it climbs above the root. Stops
# at a step it cannot know (a variable or a pattern) and prints "?" then.
walk() {
    local from=$1 path=$2 step
    local -a at=() steps=()
    local IFS=/
    [ -n "$from" ] && read -r -a at <<<"$from"
    read -r -a steps <<<"$path"
    for step in "${steps[@]}"; do
        case $step in
            "" | .) ;;
            ..)
                [ ${#at[@]} -eq 0 ] && return 1
                unset 'at[${#at[@]}-1]'
                ;;
            *'$'* | *'*'* | *'?'*) printf '?'; return 0 ;;
            *) at+=("$step") ;;
        esac
    done
    printf '%s' "${at[*]}"
}

check_relative() {
    local file=$1 line=$2 token=$3 from path end
    from=$(dirname "$file")
    [ "$from" = . ] && from=
    case $token in
        '$'*)
            local name=${token#\$}
            name=${name#\{}
            name=${name%%[^A-Za-z0-9_]*}
            case $name in PROJECT_SOURCE_DIR | CMAKE_SOURCE_DIR | ROOT) from= ;; esac
            path=${token#*[/]}
            [ "$path" = "$token" ] && return 0
            ;;
        ')'*) path=${token#*[/]} ;;
        /*) return 0 ;;  # absolute: the other check
        *) path=$token ;;
    esac
    if ! end=$(walk "$from" "$path"); then
        report "$file" "$line" "$token" "climbs above the checkout"
    elif [ "$end" != "?" ] && ! tracked_place "$end"; then
        report "$file" "$line" "$token" "climbs to ${end:-.}, where no tracked file is"
    fi
}

check_absolute() {
    local file=$1 line=$2 before=$3 path=$4 end
    case $before in
        # Part of a longer path or expression: $VAR/x, "$VAR"/x, $(cmd)/x, URLs' //, sed's \/.
        # A ~/ path is the user's own, which the documentation names as left alone.
        *[A-Za-z0-9_.}\)\$*/\\~-] | *[A-Za-z0-9_}\)\$]\" | *[A-Za-z0-9_}\)\$]\') return 0 ;;
        # A string appended to another: dir + "/name".
        *+\" | *+\' | *+\ \" | *+\ \') return 0 ;;
        # A closing markup tag.
        *\<) case $path in *\>) return 0 ;; esac ;;
    esac
    path=${path%\>}
    # The end of a sentence is no part of the path.
    while [[ $path == *[.,] ]]; do path=${path%?}; done
    # A one-letter word after a slash is a Windows command's switch (cmd /c), not a folder.
    case $path in /[A-Za-z]) return 0 ;; esac
    if ! end=$(walk "" "$path"); then
        report "$file" "$line" "$path" "climbs above the file system's root"
    elif ! system_folder "/$end"; then
        report "$file" "$line" "$path" "an absolute path outside the system's folders"
    fi
}

# A run of path characters with a ".." in it, after an optional variable or command substitution.
climbing='(\$\{?[A-Za-z_][A-Za-z0-9_]*\}?"?|\)"?)?[A-Za-z0-9_.+@/-]*\.\.[A-Za-z0-9_.+@/-]*'
# A slash and a name, with up to three characters before it that tell a path from a part of one.
absolute='(^|.{1,3})/[A-Za-z0-9_.][A-Za-z0-9_.+@/-]*>?'

for file in "${tracked[@]}"; do
    [ -f "$file" ] || continue
    while IFS=: read -r line token; do
        case /$token/ in */../*) check_relative "$file" "$line" "$token" ;; esac
    done < <(grep -noIE "$climbing" "$file" || true)
    # Patterns in .gitignore are relative to the checkout, whatever their leading slash.
    case $file in .gitignore | */.gitignore) continue ;; esac
    while IFS=: read -r line match; do
        # The path starts at the first slash followed by a name.
        start=0
        while ! [[ ${match:start:2} =~ ^/[A-Za-z0-9_.]$ ]]; do start=$((start + 1)); done
        check_absolute "$file" "$line" "${match:0:start}" "${match:start}"
    done < <(grep -noIE "$absolute" "$file" || true)
done

if [ $failed -eq 0 ]; then
    say "no tracked file refers to a path outside the checkout"
else
    say "tracked files refer to paths outside the checkout (above)"
fi
exit $failed

#!/usr/bin/env bash
# Checks that README.md's "What the two commands install and change" says what the scripts do:
# each command's row of the package table names exactly the packages scripts/lib.sh gives it,
# and the file and architecture the test command adds are named. Needs no build.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readme=$ROOT/README.md
failed=0

# The packages in the table row of the given command, one a line, sorted.
listed_packages() {
    grep -F "| \`bash scripts/$1\` |" "$readme" | cut -d'|' -f3 |
        grep -o '`[^`]*`' | tr -d '`' | sort -u || true
}

# Compares a row with the packages given after the command's name.
check_row() {
    local command=$1; shift
    local expected listed
    expected=$(printf '%s\n' "$@" | sort -u)
    listed=$(listed_packages "$command")
    if [ "$listed" != "$expected" ]; then
        say "README.md's row for $command differs from scripts/lib.sh:"
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$listed") |
            sed -n 's/^< /  missing from README.md: /p; s/^> \(..*\)/  not in scripts\/lib.sh: \1/p' >&2 || true
        failed=1
    fi
}

check_row demo.sh "${demo_packages[@]}"
# The test command's row adds to the demo's, so it names only what the demo does not install.
test_only=()
for package in "${native_packages[@]}" "${source_packages[@]}" "${format_packages[@]}" \
               "${fuzz_packages[@]}" "${win32_packages[@]}" "${package_packages[@]}"; do
    printf '%s\n' "${demo_packages[@]}" | grep -qxF "$package" || test_only+=("$package")
done
check_row test.sh "${test_only[@]}"

for change in "$source_entries_file" "dpkg --add-architecture i386"; do
    if ! grep -qF "$change" "$readme"; then
        say "README.md does not mention $change"
        failed=1
    fi
done

[ $failed -eq 0 ] && say "README.md lists what the scripts install and change"
exit $failed

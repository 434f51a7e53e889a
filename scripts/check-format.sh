#!/usr/bin/env bash
# Checks that every C and C++ source of the checkout is laid out as .clang-format says; names
# the files that are not. clang-format -i FILE lays one out.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages "${format_packages[@]}"
cd "$ROOT"
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
unformatted=()
for source in "${sources[@]}"; do
    if ! clang-format-14 --dry-run --Werror "$source" >/dev/null 2>&1; then
        unformatted+=("$source")
    fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
    say "not laid out as .clang-format says (clang-format-14 -i FILE): ${unformatted[*]}"
    exit 1
fi
say "every source is laid out as .clang-format says"

#!/usr/bin/env bash
# Builds the Windows download (scripts/package.sh) and runs its checks, the package tests of the
# Win32 build (ctest --preset package, packaging/tests): its file list, CR LF text, the notice of
# every component that the links put into its programs, programs without debug sections or
# build paths but with a debuglink, their export and import tables, and, unpacked into a fresh
# folder with a space and a letter outside ASCII in its path, the Windows host test and
# qorix-host.exe run on its files under Wine. Then builds it again in two fresh clones of the
# commit and checks that both give the same bytes.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$ROOT/scripts/package.sh"
say "checking the package"
ctest --preset package

name=qorix-$(cat "$BUILD/win32/qorix-version.txt")-win32
clones=()
trap 'rm -rf "${clones[@]}"' EXIT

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
clone_package /tmp 022 UTC0 || { say "the package does not build in a fresh clone"; exit 1; }
clone_package /var/tmp 077 XYZ-14 || { say "the package does not build in a fresh clone"; exit 1; }
first=${clones[0]}/qorix/dist/$name.zip
second=${clones[1]}/qorix/dist/$name.zip
if ! cmp -s "$first" "$second"; then
    mkdir -p "$first.files" "$second.files"
    (cd "$first.files" && cmake -E tar xf "$first")
    (cd "$second.files" && cmake -E tar xf "$second")
    differing=$(cd "$first.files/$name" && for file in *; do
        cmp -s "$file" "$second.files/$name/$file" || printf ' %s' "$file"; done)
    say "the clones' packages differ (files:${differing:- none, the zip itself})"
    exit 1
fi
say "package checked: two clones give the same bytes, $(sha256sum "$first" | cut -d' ' -f1)"

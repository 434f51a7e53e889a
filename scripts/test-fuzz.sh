#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan into build/fuzz and runs each for a
# bounded time: QORIX_FUZZ_SECONDS (60 by default) each, QORIX_FUZZ_FORK worker processes (1).
# The corpus grows in build/fuzz/corpus between runs. A crash, a leak or a broken contract stops
# the run; the input that caused it is left in build/fuzz/artifacts/<target>/ and belongs in
# tests/regressions/ (see README.md).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

SECONDS_EACH=${QORIX_FUZZ_SECONDS:-60}
FORK=${QORIX_FUZZ_FORK:-1}
FUZZ=$BUILD/fuzz
# clang-14 installs its symbolizer off PATH; with it a finding's stack names functions and lines.
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}

need_packages "${native_packages[@]}" "${fuzz_packages[@]}"
libpng_source=$(fetch_source libpng1.6)

say "building the fuzz targets"
cmake -S "$ROOT" --preset fuzz -B "$FUZZ" >/dev/null
cmake --build "$FUZZ" -j "$JOBS" --target fuzz_frame_files fuzz_series_name

# Seeds for the frame files: libpng's test images, each a one-frame series, and a few series of
# two and three frames whose later frames differ from the first (greyer, larger, cut short).
seeds=$FUZZ/seeds/frame_files
rm -rf "$seeds" && mkdir -p "$seeds"
contrib=$libpng_source/contrib
find "$contrib/pngsuite" "$contrib/testpngs" -name '*.png' -exec cp {} "$seeds/" \;
separator=QRXFRAME
series_seed() {
    local name=$1; shift
    local first=1 file
    for file in "$@"; do
        [ $first -eq 1 ] || printf '%s' "$separator"
        first=0
        case $file in
            cut:*) head -c 300 "$contrib/pngsuite/${file#cut:}" ;;
            *) cat "$contrib/pngsuite/$file" ;;
        esac
    done >"$seeds/series-$name"
}
series_seed colour-then-grey basn2c08.png basn0g08.png
series_seed small-then-large basn3p01.png basn6a16.png
series_seed interlaced-three ibasn2c08.png ibasn3p08.png ibasn4a16.png
series_seed palette-then-cut basn3p08.png cut:basn2c16.png basn2c16.png

run_fuzzer() {
    local target=$1 dict=$2; shift 2
    local corpus=$FUZZ/corpus/$target artifacts=$FUZZ/artifacts/$target log=$FUZZ/$target.log
    mkdir -p "$corpus" "$artifacts"
    say "fuzzing $target for ${SECONDS_EACH}s"
    # The plug-in reports libpng's errors on standard error, one line each: they go to the log.
    # One call may hold twice the described frame plus 32 MiB; the driver describes at most
    # 2^22 pixels (12 MiB a frame), so any single allocation above 56 MiB is a finding.
    if ! "$FUZZ/$target" -max_total_time="$SECONDS_EACH" -fork="$FORK" -timeout=20 \
            -rss_limit_mb=2048 -malloc_limit_mb=56 -dict="$dict" \
            -artifact_prefix="$artifacts/" -print_final_stats=1 \
            "$corpus" "$@" >"$log" 2>&1; then
        grep -vE '^(Fatal Error|Warning): ' "$log" | tail -n 60 >&2
        say "$target found a problem; the input is in $artifacts"
        return 1
    fi
    # The last progress line: inputs run, coverage, corpus size.
    grep -E '^#[0-9]+' "$log" | tail -n 1 >&2 || true
}

run_fuzzer fuzz_frame_files "$ROOT/fuzz/png.dict" "$seeds"
run_fuzzer fuzz_series_name "$ROOT/fuzz/naming.dict" "$ROOT/fuzz/corpus/series_name"
say "fuzzing found nothing"

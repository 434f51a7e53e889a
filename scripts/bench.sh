#!/usr/bin/env bash
# Measures the plug-in's speed and memory on generated footage-like series, beside the least
# work the same job takes (a bare libpng loop, a bare loop of access tests) and beside ffmpeg,
# natively and, for the Win32 build, under Wine; prints the figures and whether each target is
# met. Generated series are kept in build/bench-data and reused by later runs.
#
#   bash scripts/bench.sh [--quick] [--native-only | --win32-only | --page-only] [--rounds R]
#                         [--threads N]
#
#   --quick        few frames, few rounds: checks that everything runs, the figures are rough
#   --native-only  skips the Win32 build under Wine
#   --win32-only   skips the native figures
#   --page-only    only check's page: check and check --html on 20,000 small frames, natively
#   --rounds R     interleaved rounds per comparison, the best of which counts (default 3)
#   --wait-quiet   before each threaded table, waits until other work keeps < 1 core busy
#   --threads N    the most threads to scale to (default: the number of cores)
#
# The full report is also written to build/bench-results/latest.txt. The programs come from
# build/native and build/win32, built by scripts/build-native.sh and scripts/build-win32.sh;
# QORIX_BENCH_NATIVE_BUILD and QORIX_BENCH_WIN32_BUILD name other build trees instead, which
# are then configured and built here.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

quick=no
wait_for_quiet=no
native=yes
win32=yes
rounds=3
cores=$JOBS
while [ $# -gt 0 ]; do
    case $1 in
        --quick) quick=yes ;;
        --native-only) win32=no ;;
        --win32-only) native=no ;;
        --wait-quiet) wait_for_quiet=yes ;;
        --rounds) rounds=$2; shift ;;
        --threads) cores=$2; shift ;;
        --page-only) win32=no native=no ;;
        *) sed -n '2,21p' "${BASH_SOURCE[0]}" | cut -c3- >&2; exit 2 ;;
    esac
    shift
done
case $rounds$cores in *[!0-9]*) say "--rounds and --threads take whole numbers"; exit 2 ;; esac

if [ "$quick" = yes ]; then
    frames_1080=8 frames_2160=3 memory_reads=200 open_names=10000 long_frames=20 short_frames=5
    [ "$rounds" -gt 2 ] && rounds=2
else
    frames_1080=60 frames_2160=20 memory_reads=1000 open_names=100000 long_frames=90 short_frames=10
fi
sizes=(1920x1080 3840x2160)
variants=(rgb8 rgba8 rgb16 palette)
DATA=$BUILD/bench-data
RESULTS=$BUILD/bench-results
NATIVE=${QORIX_BENCH_NATIVE_BUILD:-$BUILD/native}
WIN32_BUILD=${QORIX_BENCH_WIN32_BUILD:-$BUILD/win32}

# Thread counts of the scaling table: 1, 2, 4, ... and the number of cores.
thread_counts=()
for ((n = 1; n < cores; n *= 2)); do thread_counts+=("$n"); done
thread_counts+=("$cores")
# The core the per-frame comparisons run on: the last one, where other work is least likely.
pin_core=$(($(nproc) - 1))

mkdir -p "$RESULTS"
report=$RESULTS/latest.txt
misses=$RESULTS/misses.txt
: >"$report"
: >"$misses"
# Everything printed goes to the terminal and into the report.
out() { printf "$@" | tee -a "$report"; }

# The value of key in a line of key=value fields.
field() { printf '%s\n' "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1; }
# Arithmetic with decimals: calc 'EXPRESSION' [name=value ...].
calc() {
    local expression=$1; shift
    awk "$@" "BEGIN { printf \"%.4f\", $expression }"
}
# met when the comparison holds, "not met" otherwise.
verdict() { awk -v a="$1" -v b="$3" "BEGIN { if (a $2 b) print \"met\"; else print \"NOT MET\" }"; }
now_ns() { date +%s%N; }

# How many cores other work keeps busy, from /proc/stat over one second with nothing of ours
# running.
busy_cores() {
    local before after
    before=$(head -n 1 /proc/stat)
    sleep 1
    after=$(head -n 1 /proc/stat)
    awk -v b="$before" -v a="$after" -v n="$(nproc)" 'BEGIN {
        split(b, x); split(a, y); total = 0
        for (i = 2; i <= 9; i++) total += y[i] - x[i]
        idle = (y[5] - x[5]) + (y[6] - x[6])
        printf "%.1f", (total > 0 ? n * (1 - idle / total) : 0) }'
}

# With --wait-quiet, waits (up to ten minutes) until other work keeps less than one core busy.
wait_quiet() {
    local waited=0 busy
    [ "$wait_for_quiet" = yes ] || return 0
    while busy=$(busy_cores) && [ "$(verdict "$busy" '>' 1.0)" = met ] && [ $waited -lt 600 ]; do
        [ $waited -eq 0 ] && say "waiting for the machine to be quiet ($busy cores busy)"
        sleep 9
        waited=$((waited + 10))
    done
}
mib() { calc 'b / 1048576' -v b="$1"; }

frames_of() { if [ "$1" = 1920x1080 ]; then echo "$frames_1080"; else echo "$frames_2160"; fi; }
series_dir() { echo "$DATA/$1-$2-$3"; }
first_frame() { echo "$(series_dir "$@")/frame0001.png"; }

# Makes the series unless a complete one with the same parameters is there.
make_series() {
    local size=$1 variant=$2 frames=$3 dir stamp
    dir=$(series_dir "$size" "$variant" "$frames")
    stamp="frames=$frames size=$size variant=$variant start=1 digits=4"
    if [ -f "$dir/.complete" ] && [ "$(cat "$dir/.complete")" = "$stamp" ]; then return 0; fi
    say "making $size $variant, $frames frames"
    rm -rf "$dir"
    mkdir -p "$dir"
    "$NATIVE/qorix-make-series" "$dir" frame --frames "$frames" --width "${size%x*}" \
        --height "${size#*x}" --variant "$variant" --start 1 --digits 4 >/dev/null
    printf '%s\n' "$stamp" >"$dir/.complete"
}

# The best wall-clock seconds of `rounds` runs of a command; its output is discarded.
best_wall() {
    local best="" start end seconds i
    for ((i = 0; i < rounds; i++)); do
        start=$(now_ns)
        "$@" >/dev/null
        end=$(now_ns)
        seconds=$(calc '(e - s) / 1e9' -v s="$start" -v e="$end")
        if [ -z "$best" ] || [ "$(verdict "$seconds" '<' "$best")" = met ]; then best=$seconds; fi
    done
    echo "$best"
}

# The last line of a command's output that starts with the given word. Programs under Wine end
# their lines with CR LF; the CR goes.
line_of() {
    local word=$1; shift
    "$@" | tr -d '\r' | grep "^$word" | tail -n 1
}

# target NAME VALUE OPERATOR LIMIT: prints the verdict and notes a miss. It runs inside command
# substitutions, so the misses go into a file rather than a variable.
target() {
    local result
    result=$(verdict "$2" "$3" "$4")
    [ "$result" = met ] || printf '%s\n' "$1" >>"$misses"
    echo "$result"
}

# ---------------------------------------------------------------------------------------------
# The reads table, the scaling table, the peer, the series opening and the memory use, for one
# build. $1 names the build in the report; the programs and their runner come from run_* below.

reads_section() {
    local label=$1 size variant frames line ratio
    out '\n%s: single-threaded reads, plug-in through its operation table vs a bare libpng loop\n' "$label"
    out '(each frame read by both, back to back, in %s rounds; the sum of each frame'"'"'s best time counts;\n' "$rounds"
    out ' MB/s counts delivered bgr24 pixels, 10^6 bytes)\n'
    out '(header: one getStreamInfo on a handle whose description is settled, and its share of a frame)\n'
    out '%-20s %6s %10s %9s %10s %9s %9s %15s  %s\n' series frames plugin-fps MB/s bare-fps MB/s ratio header 'target >= 0.98'
    for size in "${sizes[@]}"; do
        for variant in "${variants[@]}"; do
            frames=$(frames_of "$size")
            line=$(line_of reads run_bench reads "$(path_of "$PLUGIN")" \
                "$(path_of "$(first_frame "$size" "$variant" "$frames")")" \
                --frames "$frames" --rounds "$rounds")
            ratio=$(field "$line" speed_ratio)
            out '%-20s %6s %10s %9s %10s %9s %9s %15s  %s\n' "$size $variant" "$frames" \
                "$(field "$line" plugin_fps)" "$(field "$line" plugin_mbps)" \
                "$(field "$line" bare_fps)" "$(field "$line" bare_mbps)" "$ratio" \
                "$(printf '%s us %.2f%%' "$(field "$line" header_us)" \
                    "$(calc 's * 100' -v s="$(field "$line" header_share)")")" \
                "$(target "$label reads $size $variant" "$ratio" '>=' 0.98)"
            [ "$(field "$line" identical)" = yes ] || out '  (the plug-in and the bare loop delivered different pixels)\n'
            READ_FPS["$label $size $variant"]=$(field "$line" plugin_fps)
        done
    done
}

# One point of a scaling table: fps with n threads over whole waves of n frames, repeated so
# every thread reads at least sixteen frames, as in a video of some length. Whole waves keep a last, partial wave (a property of
# the series' length) out of the figure.
scaling_point() {
    local tool=$1 first=$2 frames=$3 n=$4 used repeat line
    used=$(((frames / n) * n))
    [ "$used" -lt "$n" ] && used=$frames
    repeat=$((((frames > 16 * n ? frames : 16 * n) + used - 1) / used))
    if [ "$tool" = host ]; then
        line=$(line_of frames run_host bench "$(path_of "$first")" --plugin "$(path_of "$PLUGIN")" \
            --frames "0-$((used - 1))" --threads "$n" --repeat "$repeat" 2>/dev/null)
    else
        line=$(line_of threads run_bench threads "$(path_of "$PLUGIN")" "$(path_of "$first")" \
            --frames "$used" --threads "$n" --repeat "$repeat")
    fi
    field "$line" fps
}

scaling_section() {
    local label=$1 tool=$2 title=$3 size variant frames first n fps one efficiency row worst
    wait_quiet
    out '\n%s: %s\n' "$label" "$title"
    out '(other work kept %s cores busy just before this table)\n' "$(busy_cores)"
    out '(frames/s; in brackets fps / (N x fps at N=1), target >= 0.8 at every N)\n'
    row=$(printf '%-20s' series)
    for n in "${thread_counts[@]}"; do row+=$(printf ' %16s' "N=$n"); done
    out '%s  %s\n' "$row" target
    for size in "${sizes[@]}"; do
        for variant in "${variants[@]}"; do
            frames=$(frames_of "$size")
            first=$(first_frame "$size" "$variant" "$frames")
            row=$(printf '%-20s' "$size $variant")
            one="" worst=1
            for n in "${thread_counts[@]}"; do
                fps=$(scaling_point "$tool" "$first" "$frames" "$n")
                [ -z "$one" ] && one=$fps
                efficiency=$(calc 'f / (n * o)' -v f="$fps" -v n="$n" -v o="$one")
                [ "$(verdict "$efficiency" '<' "$worst")" = met ] && worst=$efficiency
                row+=$(printf ' %8.1f (%5.2f)' "$fps" "$efficiency")
                [ "$tool" = host ] && [ "$n" = "$cores" ] && HOST_FPS["$label $size $variant"]=$fps
            done
            if [ "$tool" = host ]; then
                out '%s  %s\n' "$row" "$(target "$label scaling $size $variant" "$worst" '>=' 0.8)"
            else
                out '%s  %s\n' "$row" "(diagnostic)"
            fi
        done
    done
}

peer_section() {
    local label=$1 size variant frames dir first one all host_wall host_fps ratio
    wait_quiet
    out '\n%s: the peer, ffmpeg decoding the same series to bgr24 (wall clock, best of %s)\n' "$label" "$rounds"
    out '%-20s %11s %13s %17s %7s  %s\n' series ffmpeg-t1 ffmpeg-default "qorix-host N=$cores" ratio 'target >= 1.0'
    for size in "${sizes[@]}"; do
        for variant in "${variants[@]}"; do
            frames=$(frames_of "$size")
            dir=$(series_dir "$size" "$variant" "$frames")
            first=$(first_frame "$size" "$variant" "$frames")
            one=$(best_wall ffmpeg -v error -threads 1 -f image2 -start_number 1 \
                -i "$dir/frame%04d.png" -f rawvideo -pix_fmt bgr24 -y /dev/null)
            all=$(best_wall ffmpeg -v error -f image2 -start_number 1 \
                -i "$dir/frame%04d.png" -f rawvideo -pix_fmt bgr24 -y /dev/null)
            host_wall=$(best_wall "$NATIVE/qorix-host" bench "$first" --plugin "$PLUGIN" \
                --threads "$cores")
            host_fps=$(calc 'f / s' -v f="$frames" -v s="$host_wall")
            ratio=$(calc 'a / h' -v a="$all" -v h="$host_wall")
            out '%-20s %11.1f %13.1f %17.1f %7.3f  %s\n' "$size $variant" \
                "$(calc 'f / s' -v f="$frames" -v s="$one")" "$(calc 'f / s' -v f="$frames" -v s="$all")" \
                "$host_fps" "$ratio" "$(target "$label peer $size $variant" "$ratio" '>=' 1.0)"
        done
    done
    out '(frames/s from each whole run, process start included for both; ratio = qorix-host / ffmpeg default)\n'
}

# Seconds of one run of a command, pinned with the shell running it to one core; its output
# is discarded.
pinned_wall() {
    local start end
    start=$(now_ns)
    (taskset -cp "$pin_core" "$BASHPID" >/dev/null && "$@" >/dev/null 2>&1)
    end=$(now_ns)
    calc '(e - s) / 1e9' -v s="$start" -v e="$end"
}

# The per-frame seconds of a reader: the best of `rounds` runs of long_frames frames less the
# best of `rounds` runs of short_frames, over the frames between, so that start-up does not
# count. $1 is a function taking the number of frames to read; the two lengths alternate.
per_frame() {
    local reader=$1 long="" short="" seconds i
    for ((i = 0; i < rounds; i++)); do
        seconds=$(pinned_wall "$reader" "$short_frames")
        if [ -z "$short" ] || [ "$(verdict "$seconds" '<' "$short")" = met ]; then short=$seconds; fi
        seconds=$(pinned_wall "$reader" "$long_frames")
        if [ -z "$long" ] || [ "$(verdict "$seconds" '<' "$long")" = met ]; then long=$seconds; fi
    done
    calc '(l - s) / (n - m)' -v l="$long" -v s="$short" -v n="$long_frames" -v m="$short_frames"
}

ffmpeg_frames() {
    ffmpeg -v error -threads 1 -filter_threads 1 -f image2 -start_number 1 \
        -i "$RATIO_DIR/frame%04d.png" -frames:v "$1" -f rawvideo -pix_fmt bgr24 -y /dev/null
}
host_frames() {
    run_host raw "$(path_of "$RATIO_DIR/frame0001.png")" --plugin "$(path_of "$PLUGIN")" \
        --threads 1 --frames "0-$(($1 - 1))"
}

# Every frame with the default threads; what qorix-host says on standard error goes too.
host_all_frames() {
    run_host raw "$(path_of "$RATIO_DIR/frame0001.png")" --plugin "$(path_of "$PLUGIN")" 2>/dev/null
}

# The per-frame time of qorix-host raw against ffmpeg's own PNG decoder, both on one thread and
# pinned to one core, for each kind of 1080p frame; then, natively, the whole series with each
# one's default threads, unpinned.
frame_ratio_section() {
    local label=$1 variant limit host ffmpeg ratio all_host all_ffmpeg
    wait_quiet
    out '\n%s: per frame, qorix-host raw --threads 1 vs ffmpeg -threads 1 -filter_threads 1\n' "$label"
    out '(both pinned to core %s; per frame = (best of %s runs of %s frames - best of %s runs of %s) / %s)\n' \
        "$pin_core" "$rounds" "$long_frames" "$rounds" "$short_frames" "$((long_frames - short_frames))"
    out '%-20s %12s %12s %8s  %s\n' series qorix-ms ffmpeg-ms ratio target
    for variant in "${variants[@]}"; do
        RATIO_DIR=$(series_dir 1920x1080 "$variant" "$long_frames")
        host=$(per_frame host_frames)
        ffmpeg=$(per_frame ffmpeg_frames)
        ratio=$(calc 'h / f' -v h="$host" -v f="$ffmpeg")
        # 16-bit frames are already faster than ffmpeg's; they are to stay so.
        limit=0.91
        [ "$variant" = rgb16 ] && limit=0.78
        out '%-20s %12.2f %12.2f %8.3f  %s\n' "1920x1080 $variant" "$(calc 's * 1000' -v s="$host")" \
            "$(calc 's * 1000' -v s="$ffmpeg")" "$ratio" \
            "$(target "$label per frame $variant" "$ratio" '<=' "$limit") (<= $limit)"
        PER_FRAME["$label $variant"]=$host
    done
    [ "$label" = native ] || return 0
    out '\n%s: the whole %s-frame series, qorix-host raw vs ffmpeg, each with its default threads\n' \
        "$label" "$long_frames"
    out '%-20s %12s %12s %8s  %s\n' series qorix-s ffmpeg-s ratio 'target <= 0.333'
    for variant in "${variants[@]}"; do
        RATIO_DIR=$(series_dir 1920x1080 "$variant" "$long_frames")
        all_host=$(best_wall host_all_frames)
        all_ffmpeg=$(best_wall ffmpeg -v error -f image2 -start_number 1 \
            -i "$RATIO_DIR/frame%04d.png" -f rawvideo -pix_fmt bgr24 -y /dev/null)
        ratio=$(calc 'h / f' -v h="$all_host" -v f="$all_ffmpeg")
        out '%-20s %12.3f %12.3f %8.3f  %s\n' "1920x1080 $variant" "$all_host" "$all_ffmpeg" \
            "$ratio" "$(target "$label default threads $variant" "$ratio" '<=' 0.333)"
    done
}

# The Win32 build's per-frame time under Wine against the native build's, from the two
# frame_ratio_section tables.
win32_native_section() {
    local variant ratio
    out '\nwin32 per frame vs native per frame (qorix-host raw --threads 1, pinned)\n'
    out '%-20s %12s %12s %8s  %s\n' series win32-ms native-ms ratio 'target <= 1.15'
    for variant in "${variants[@]}"; do
        [ -n "${PER_FRAME["native $variant"]:-}" ] || continue
        ratio=$(calc 'w / n' -v w="${PER_FRAME["win32 $variant"]}" -v n="${PER_FRAME["native $variant"]}")
        out '%-20s %12.2f %12.2f %8.3f  %s\n' "1920x1080 $variant" \
            "$(calc 's * 1000' -v s="${PER_FRAME["win32 $variant"]}")" \
            "$(calc 's * 1000' -v s="${PER_FRAME["native $variant"]}")" "$ratio" \
            "$(target "win32 vs native $variant" "$ratio" '<=' 1.15)"
    done
}

open_section() {
    local label=$1 line ratio
    line=$(line_of open run_bench open "$(path_of "$PLUGIN")" "$(path_of "$DATA/open-$open_names")" \
        --names "$open_names" --rounds "$rounds")
    ratio=$(field "$line" time_ratio)
    out '\n%s: openFile on a %s-frame series vs a bare loop of access tests over the same names\n' "$label" "$open_names"
    out '  openFile %.2f ms, bare loop %.2f ms, counts %s and %s: %.3fx the bare loop (target <= 1.2): %s\n' \
        "$(calc 's * 1000' -v s="$(field "$line" plugin_seconds)")" \
        "$(calc 's * 1000' -v s="$(field "$line" bare_seconds)")" \
        "$(field "$line" plugin_count)" "$(field "$line" bare_count)" "$ratio" \
        "$(target "$label open" "$ratio" '<=' 1.2)"
}

memory_section() {
    local label=$1 frames line growth allowance early last drift mib
    frames=$(frames_of 1920x1080)
    line=$(line_of memory run_bench memory "$(path_of "$PLUGIN")" \
        "$(path_of "$(first_frame 1920x1080 rgb8 "$frames")")" --reads "$memory_reads")
    growth=$(field "$line" peak_growth)
    allowance=$(field "$line" allowance)
    early=$(field "$line" rss_after_100)
    last=$(field "$line" rss_after_last)
    drift=$((last > early ? last - early : 0))
    out '\n%s: resident memory reading %s 1080p frames single-threaded, cycling over %s (%s)\n' \
        "$label" "$memory_reads" "$frames" "$(field "$line" peak_source)"
    out '  baseline %.2f MiB, peak %.2f MiB: +%.2f MiB, allowed +%.2f MiB (one frame + 4 MiB): %s\n' \
        "$(mib "$(field "$line" baseline)")" "$(mib "$(field "$line" peak)")" "$(mib "$growth")" \
        "$(mib "$allowance")" "$(target "$label memory peak" "$growth" '<=' "$allowance")"
    out '  after read 100 %.2f MiB, after read %s %.2f MiB: +%.2f MiB (target flat, <= 1 MiB): %s\n' \
        "$(mib "$early")" "$memory_reads" "$(mib "$last")" "$(mib "$drift")" \
        "$(target "$label memory flat" "$drift" '<=' 1048576)"
}

# check's page on a long series of small frames: check's own time, check --html's, their ratio
# and the page's size. The series has gaps and damaged files, so the page has problems to show.
page_frames=20000
page_dir() { echo "$DATA/page-$page_frames"; }
make_page_series() {
    local dir stamp number
    dir=$(page_dir)
    stamp="frames=$page_frames size=64x36 missing=5000,10000-10009,15000 damaged=2500,12500,17500"
    if [ -f "$dir/.complete" ] && [ "$(cat "$dir/.complete")" = "$stamp" ]; then return 0; fi
    say "making the page's series, $page_frames frames of 64x36"
    rm -rf "$dir"
    mkdir -p "$dir"
    "$NATIVE/qorix-make-series" "$dir" shot --frames "$page_frames" --width 64 --height 36 \
        --start 1 --digits 5 >/dev/null
    rm -f "$dir/shot05000.png" "$dir/shot15000.png"
    for ((number = 10000; number <= 10009; number++)); do rm -f "$dir/shot$number.png"; done
    for number in 02500 12500 17500; do truncate -s 300 "$dir/shot$number.png"; done
    printf '%s\n' "$stamp" >"$dir/.complete"
}
# check ends with 3 on this series: what it found.
checked() { "$@" || [ $? -eq 3 ]; }

page_section() {
    local first page check_s page_s ratio bytes
    make_page_series
    first=$(page_dir)/shot00001.png
    page=$RESULTS/check-page.html
    wait_quiet
    check_s=$(best_wall checked "$NATIVE/qorix-host" check "$first")
    page_s=$(best_wall checked "$NATIVE/qorix-host" check "$first" --html "$page" -y)
    ratio=$(calc 'p / c' -v p="$page_s" -v c="$check_s")
    bytes=$(stat -c %s "$page")
    out '\nnative: check'"'"'s page of %s frames of 64x36 with 12 missing and 3 damaged (best of %s)\n' \
        "$page_frames" "$rounds"
    out '  check %.3f s, check --html %.3f s: %.2fx check'"'"'s time (target <= 3): %s\n' \
        "$check_s" "$page_s" "$ratio" "$(target "native page time" "$ratio" '<=' 3)"
    out '  the page: %s bytes (target < 10 MB): %s\n' "$bytes" \
        "$(target "native page size" "$bytes" '<' 10000000)"
}

# ---------------------------------------------------------------------------------------------
# The Win32 build under Wine, with two builds of libpng16.dll: the project's, built for speed
# (SSE2 code generation and libpng's SSE2 filters), and a default one (-O2, neither), built by the
# same CMake targets with QORIX_LIBPNG_SSE2=OFF (the win32-default-libpng presets) into
# build/win32-default-libpng.

make_default_libpng() {
    cmake -S "$ROOT" --preset win32-default-libpng >/dev/null &&
        cmake --build --preset win32-default-libpng >/dev/null
}

# A directory per libpng16.dll with the programs and the plug-in beside it: Windows looks for
# a module's imports in the program's directory first.
stage_win32() {
    local flavour=$1 dll=$2 dir=$BUILD/bench-win32/$1 program
    mkdir -p "$dir"
    for program in qorix-bench.exe qorix-host.exe qorix.vfp; do
        cp "$WIN32_BUILD/$program" "$dir/"
    done
    cp "$dll" "$dir/libpng16.dll"
    echo "$dir"
}

win32_sections() {
    local speed default size variant key ratio
    if [ -z "${QORIX_BENCH_WIN32_BUILD:-}" ]; then
        "$ROOT/scripts/build-win32.sh" >/dev/null
    else
        # Another tree: the toolchain, the fetched sources and the Wine prefix are taken as
        # scripts/build-win32.sh left them.
        cmake -S "$ROOT" --preset win32 -B "$WIN32_BUILD" >/dev/null
        cmake --build "$WIN32_BUILD" -j "$JOBS" >/dev/null
    fi
    speed=$(stage_win32 speed "$WIN32_BUILD/libpng16.dll")
    path_of() { printf 'Z:%s' "$1"; }
    out '\nWin32 build under Wine (%s): ratios are what count here\n' "$(wine --version)"

    STAGE=$speed
    run_bench() { "$ROOT/scripts/wine-run.sh" "$STAGE/qorix-bench.exe" "$@"; }
    run_host() { "$ROOT/scripts/wine-run.sh" "$STAGE/qorix-host.exe" "$@"; }
    PLUGIN=$STAGE/qorix.vfp
    reads_section "win32"
    if command -v ffmpeg >/dev/null; then
        frame_ratio_section "win32"
        [ "$native" = yes ] && win32_native_section
    fi
    scaling_section "win32" host "qorix-host.exe bench, N threads calling readData on one handle, frames in order"
    scaling_section "win32" bench "qorix-bench.exe threads, N threads calling readData on one handle, no order kept"
    open_section "win32"
    memory_section "win32"

    if ! make_default_libpng; then
        out '\nwin32: no default-flags libpng16.dll, so no comparison of the two builds\n'
        return 0
    fi
    default=$(stage_win32 default "$BUILD/win32-default-libpng/libpng16.dll")
    dll_section "$speed" "$default"
}

# The plug-in's single-threaded reads with each libpng16.dll, one series at a time and the two
# builds in turn, so both meet the machine in the same state; each build's best turn counts.
dll_section() {
    local speed=$1 default=$2 size variant frames first turn line fps best_speed best_default
    out '\nwin32: plug-in reads with libpng16.dll built for speed vs built with default flags\n'
    out '(%s turns of each build in alternation, one round each; the best turn counts)\n' "$rounds"
    out '%-20s %12s %14s %8s\n' series speed-fps default-fps speedup
    for size in "${sizes[@]}"; do
        for variant in "${variants[@]}"; do
            frames=$(frames_of "$size")
            first=$(first_frame "$size" "$variant" "$frames")
            best_speed=0 best_default=0
            for ((turn = 0; turn < 2 * rounds; turn++)); do
                if [ $((turn % 2)) -eq 0 ]; then STAGE=$speed; else STAGE=$default; fi
                line=$(line_of reads run_bench reads "$(path_of "$STAGE/qorix.vfp")" \
                    "$(path_of "$first")" --frames "$frames" --rounds 1)
                fps=$(field "$line" plugin_fps)
                if [ $((turn % 2)) -eq 0 ]; then
                    [ "$(verdict "$fps" '>' "$best_speed")" = met ] && best_speed=$fps
                else
                    [ "$(verdict "$fps" '>' "$best_default")" = met ] && best_default=$fps
                fi
            done
            out '%-20s %12s %14s %8.3f\n' "$size $variant" "$best_speed" "$best_default" \
                "$(calc 'a / b' -v a="$best_speed" -v b="$best_default")"
        done
    done
}

# ---------------------------------------------------------------------------------------------

declare -A READ_FPS HOST_FPS PER_FRAME

need_packages "${native_packages[@]}"
if [ -n "${QORIX_BENCH_NATIVE_BUILD:-}" ]; then
    cmake -S "$ROOT" --preset native -B "$NATIVE" >/dev/null
    cmake --build "$NATIVE" -j "$JOBS" >/dev/null
else
    "$ROOT/scripts/build-native.sh" >/dev/null
fi

if [ "$win32$native" != nono ]; then
    for size in "${sizes[@]}"; do
        for variant in "${variants[@]}"; do make_series "$size" "$variant" "$(frames_of "$size")"; done
    done
    for variant in "${variants[@]}"; do make_series 1920x1080 "$variant" "$long_frames"; done
fi

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
out 'qorix.vfp benchmark, %s UTC\n' "$(date -u '+%F %T')"
out 'machine: %s cores (nproc), %s, %s\n' "$(nproc)" "${cpu:-unknown CPU}" "$(. /etc/os-release && echo "$PRETTY_NAME")"
out 'other work on the machine at the start: %s cores busy (it lowers the threaded figures most)\n' \
    "$(busy_cores)"
out 'series: %s, %s frames at 1920x1080 and %s at 3840x2160, in %s\n' \
    "$([ "$quick" = yes ] && echo quick || echo full)" "$frames_1080" "$frames_2160" "$DATA"

# The native build: programs run directly, paths as they are.
run_bench() { "$NATIVE/qorix-bench" "$@"; }
run_host() { "$NATIVE/qorix-host" "$@"; }
path_of() { printf '%s' "$1"; }
PLUGIN=$NATIVE/qorix.vfp

if [ "$native" = yes ]; then
    reads_section native
    scaling_section native host "qorix-host bench, N threads calling readData on one handle, frames in order"
    scaling_section native bench "qorix-bench threads, N threads calling readData on one handle, no order kept"
    if command -v ffmpeg >/dev/null; then
        frame_ratio_section native
        peer_section native
    else
        out '\nnative: ffmpeg is not installed, so there is no peer figure (apt-get install ffmpeg)\n'
    fi
    open_section native
    memory_section native
fi

if [ "$native" = yes ] || [ "$win32$native" = nono ]; then page_section; fi
if [ "$win32" = yes ]; then win32_sections; fi

out '\nother work on the machine at the end: %s cores busy\n' "$(busy_cores)"
if [ ! -s "$misses" ]; then
    out 'every target met\n'
else
    out 'targets not met (%s):\n' "$(wc -l <"$misses")"
    sed 's/^/  /' "$misses" | tee -a "$report"
fi
out 'report: %s\n' "$report"

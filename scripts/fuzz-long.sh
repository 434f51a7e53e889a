#!/usr/bin/env bash
# The fuzz targets of scripts/test-fuzz.sh for longer: SECONDS each (1800 by default), with one
# worker process per processor. Usage: scripts/fuzz-long.sh [SECONDS]
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The two targets one after the other, as each has every processor.
QORIX_FUZZ_SECONDS=${1:-1800} QORIX_FUZZ_FORK=${QORIX_FUZZ_FORK:-$JOBS} CTEST_PARALLEL_LEVEL=1 \
    exec "$ROOT/scripts/test-fuzz.sh"

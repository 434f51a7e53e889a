#!/usr/bin/env bash
# Installs what is missing, builds, and drives the plug-in over a sample series.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$ROOT/scripts/build-native.sh"
"$BUILD/native/host_test"

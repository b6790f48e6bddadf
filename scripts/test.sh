#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$repo/scripts/install-deps.sh"
rx_configure "$repo/build"
cmake --build "$repo/build" -j "$jobs"
ctest --test-dir "$repo/build" -j "$jobs" --timeout 600 --output-on-failure "$@"

#!/usr/bin/env bash
# Installs what is missing, builds the payload tool and runs it in the
# directory given (default: the current one), which gets "payload.json".
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
target_dir="$(cd "${1:-.}" && pwd)"
"$repo/scripts/install-deps.sh"
rx_configure "$repo/build"
cmake --build "$repo/build" -j "$jobs" --target payload
cd "$target_dir"
exec "$repo/build/content/rx/tools/payload"

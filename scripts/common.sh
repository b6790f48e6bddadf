# Shared by the scripts: installs what is missing and configures a build
# directory once; later calls only build incrementally.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

# rx_configure <build dir> [cmake options...]
rx_configure() {
  local dir="$1"
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$repo" -B "$dir" -G Ninja "$@" >/dev/null
  fi
}

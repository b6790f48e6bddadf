#!/usr/bin/env bash
# Installs every package the build, the tests and the benchmarks need, from
# Debian's archive. Does nothing (and needs no root) when all are present.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  clang libclang-rt-14-dev llvm
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  android-libboringssl-dev
  libdouble-conversion-dev libicu-dev libnspr4-dev
  # Peers the benchmarks measure against.
  fsverity rapidjson-dev nlohmann-json3-dev libspdlog-dev libasio-dev
  liblttng-ust-dev lttng-tools prometheus-cpp-dev libevent-dev libtbb-dev
  libboost-dev
  coreutils time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

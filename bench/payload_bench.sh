#!/usr/bin/env bash
# Times the payload tool against `fsverity digest` and `sha256sum` over the
# same files, as whole processes, side by side in one run, on two corpora it
# generates: about 1 GiB in 8 large files, and 20,000 files of 0 to 16 KiB in
# nested directories. The page cache is warmed first, so the figures measure
# the work done, not the disk.
#
#   bench/payload_bench.sh [work dir]     (default: a new directory in /tmp)
#
# Prints the median wall time and peak memory of each command, the ratios
# tool / fsverity, and whether the tool stayed within its bounds: no slower
# than fsverity on either corpus, and peak memory within the largest file
# plus 64 MiB. Exits 1 when a bound is missed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

runs="${RX_BENCH_RUNS:-5}"
work="${1:-}"
if [ -z "$work" ]; then
  work="$(mktemp -d /tmp/payload_bench.XXXXXX)"
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

"$repo/scripts/install-deps.sh"
rx_configure "$repo/build"
cmake --build "$repo/build" -j "$jobs" --target payload >/dev/null
tool="$repo/build/content/rx/tools/payload"

# --- corpora -----------------------------------------------------------------

large="$work/large"
small="$work/small"
large_file_mib=128

if [ ! -f "$large/.done" ]; then
  rm -rf "$large"
  mkdir -p "$large"
  for i in $(seq 1 8); do
    head -c $((large_file_mib << 20)) /dev/urandom >"$large/file$i.bin"
  done
  touch "$large/.done"
fi

if [ ! -f "$small/.done" ]; then
  rm -rf "$small"
  mkdir -p "$small"
  # 16 KiB of text to cut files from; written with shell builtins only, so
  # making 20,000 files starts no process per file.
  blob="$(head -c 12288 /dev/urandom | base64 -w 0)"
  blob="${blob:0:16384}"
  RANDOM=1
  n=0
  for a in $(seq -w 0 19); do
    for b in $(seq -w 0 9); do
      d="$small/d$a/e$b"
      mkdir -p "$d"
      for c in $(seq -w 0 99); do
        size=$(( (RANDOM * 32768 + RANDOM) % 16385 ))
        printf '%s' "${blob:0:size}" >"$d/f$c"
        n=$((n + 1))
      done
    done
  done
  touch "$small/.done"
fi

# --- measuring ---------------------------------------------------------------

# measure <label> <dir> <command...>: runs the command in <dir> $runs times
# after one warm-up run; prints "<label> <median seconds> <max KiB>".
measure() {
  local label="$1" dir="$2"
  shift 2
  local times=() rss=0 out
  (cd "$dir" && rm -f payload.json && "$@" >/dev/null 2>&1) || true
  for _ in $(seq 1 "$runs"); do
    rm -f "$dir/payload.json"
    out="$(cd "$dir" && /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1)"
    times+=("${out% *}")
    [ "${out#* }" -gt "$rss" ] && rss="${out#* }"
  done
  rm -f "$dir/payload.json"
  local median
  median="$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")"
  printf '%-28s %8s s %10s KiB\n' "$label" "$median" "$rss"
  eval "result_${label//[^a-zA-Z0-9]/_}=\"$median $rss\""
}

# ratio <a> <b>: a / b with three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }

status=0
for corpus in large small; do
  dir="$work/$corpus"
  mapfile -d '' files < <(cd "$dir" && find . -type f ! -name .done -print0 | sort -z)
  # Warm the page cache with every byte of the corpus.
  (cd "$dir" && cat "${files[@]}" >/dev/null)

  echo "== corpus $corpus: ${#files[@]} files, $(du -sh --apparent-size "$dir" | cut -f1)"
  measure "$corpus-payload" "$dir" "$tool"
  measure "$corpus-fsverity" "$dir" fsverity digest "${files[@]}"
  measure "$corpus-sha256sum" "$dir" sha256sum "${files[@]}"

  v="result_${corpus}_payload"; read -r t_tool m_tool <<<"${!v}"
  v="result_${corpus}_fsverity"; read -r t_fsv _ <<<"${!v}"
  v="result_${corpus}_sha256sum"; read -r t_sha _ <<<"${!v}"
  r="$(ratio "$t_tool" "$t_fsv")"
  echo "ratio payload/fsverity: $r   payload/sha256sum: $(ratio "$t_tool" "$t_sha")"
  if awk -v r="$r" 'BEGIN { exit !(r > 1.0) }'; then
    echo "FAIL: payload is slower than fsverity digest on corpus $corpus"
    status=1
  fi
  largest_kib="$(cd "$dir" && find . -type f -printf '%s\n' | sort -n | tail -n 1)"
  limit_kib=$(( largest_kib / 1024 + 64 * 1024 ))
  echo "peak memory: ${m_tool} KiB (bound ${limit_kib} KiB)"
  if [ "$m_tool" -gt "$limit_kib" ]; then
    echo "FAIL: payload's peak memory exceeds the largest file plus 64 MiB"
    status=1
  fi
done
exit "$status"

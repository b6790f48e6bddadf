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
# tool / fsverity, and, for the large files, the tool's time against the
# project's own SHA-256 over the same bytes (tree_hash_benchmark's per-block
# figure, one block after another, measured in the same run). Then whether
# the tool stayed within its bounds: at most 0.75x fsverity's time on the
# large files and 0.9x on the small ones, at most 1.15x the time of that
# raw SHA-256, and a peak of at most 32 MiB on both. Exits 1 when a bound is
# missed.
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
cmake --build "$repo/build" -j "$jobs" --target payload tree_hash_benchmark >/dev/null
tool="$repo/build/content/rx/tools/payload"
hash_bench="$repo/build/bench/tree_hash_benchmark"

# --- corpora -----------------------------------------------------------------

large="$work/large"
small="$work/small"
large_file_mib=128

if [ ! -f "$large.done" ]; then
  rm -rf "$large"
  mkdir -p "$large"
  for i in $(seq 1 8); do
    head -c $((large_file_mib << 20)) /dev/urandom >"$large/file$i.bin"
  done
  touch "$large.done"
fi

if [ ! -f "$small.done" ]; then
  rm -rf "$small"
  mkdir -p "$small"
  # 16 KiB of text to cut files from; written with shell builtins only, so
  # making 20,000 files starts no process per file.
  blob="$(head -c 12288 /dev/urandom | base64 -w 0)"
  blob="${blob:0:16384}"
  RANDOM=1
  for a in $(seq -w 0 19); do
    for b in $(seq -w 0 9); do
      d="$small/d$a/e$b"
      mkdir -p "$d"
      for c in $(seq -w 0 99); do
        size=$(( (RANDOM * 32768 + RANDOM) % 16385 ))
        printf '%s' "${blob:0:size}" >"$d/f$c"
      done
    done
  done
  touch "$small.done"
fi

# --- measuring ---------------------------------------------------------------

# time_once <dir> <command...>: one run in <dir>; prints "<seconds> <max KiB>".
time_once() {
  local dir="$1"
  shift
  rm -f "$dir/payload.json"
  (cd "$dir" && /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1)
}

# median <numbers...>
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

# compare <corpus dir>: runs the three commands in turn, $runs rounds after a
# warm-up round, so that a change in the machine's load hits all of them
# alike. Sets t_<name> (median seconds) and m_<name> (peak KiB).
compare() {
  local dir="$1" round name out
  local -A times=() peak=([payload]=0 [fsverity]=0 [sha256sum]=0)
  for round in $(seq 0 "$runs"); do
    for name in payload fsverity sha256sum; do
      case "$name" in
        payload) out="$(time_once "$dir" "$tool")" ;;
        fsverity) out="$(time_once "$dir" fsverity digest "${files[@]}")" ;;
        sha256sum) out="$(time_once "$dir" sha256sum "${files[@]}")" ;;
      esac
      [ "$round" -eq 0 ] && continue
      times[$name]+="${out% *} "
      [ "${out#* }" -gt "${peak[$name]}" ] && peak[$name]="${out#* }"
    done
  done
  rm -f "$dir/payload.json"
  for name in payload fsverity sha256sum; do
    # shellcheck disable=SC2086
    printf -v "t_$name" '%s' "$(median ${times[$name]})"
    printf -v "m_$name" '%s' "${peak[$name]}"
    local t="t_$name" m="m_$name"
    printf '%-12s %8s s %10s KiB\n' "$name" "${!t}" "${!m}"
  done
}

# ratio <a> <b>: a / b with three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }

# above <value> <bound>: whether value > bound.
above() { awk -v v="$1" -v b="$2" 'BEGIN { exit !(v > b) }'; }

# raw_sha256 <benchmark>: the median bytes per second of a tree_hash_benchmark
# benchmark over 64 MiB in memory.
raw_sha256() {
  "$hash_bench" --benchmark_filter="^$1\$" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /_median"$/ { print $6 }'
}

max_peak_kib=$(( 32 * 1024 ))
status=0
for corpus in large small; do
  dir="$work/$corpus"
  mapfile -d '' files < <(cd "$dir" && find . -type f ! -name payload.json -print0 | sort -z)
  bytes="$(cd "$dir" && find . -type f ! -name payload.json -printf '%s\n' | awk '{ s += $1 } END { print s }')"
  # Warm the page cache with every byte of the corpus.
  (cd "$dir" && cat "${files[@]}" >/dev/null)

  echo "== corpus $corpus: ${#files[@]} files, $(du -sh --apparent-size "$dir" | cut -f1), median of $runs rounds"
  compare "$dir"
  r="$(ratio "$t_payload" "$t_fsverity")"
  echo "ratio payload/fsverity: $r   payload/sha256sum: $(ratio "$t_payload" "$t_sha256sum")"
  bound=0.9
  [ "$corpus" = large ] && bound=0.75
  if above "$r" "$bound"; then
    echo "FAIL: payload takes more than ${bound}x fsverity digest's time on corpus $corpus"
    status=1
  fi

  if [ "$corpus" = large ]; then
    per_block="$(raw_sha256 BM_PerBlockSha256_64MiB)"
    incremental="$(raw_sha256 BM_TreeHasher64MiB)"
    t_raw="$(awk -v n="$bytes" -v r="$per_block" 'BEGIN { printf "%.3f", n / r }')"
    r_raw="$(ratio "$t_payload" "$t_raw")"
    awk -v p="$per_block" -v i="$incremental" 'BEGIN {
      printf "raw SHA-256 in memory, one block after another: %.0f MB/s; the tool'"'"'s tree hasher: %.0f MB/s\n", p / 1e6, i / 1e6 }'
    echo "raw SHA-256 over the same bytes: ${t_raw} s   ratio payload/raw: $r_raw"
    if above "$r_raw" 1.15; then
      echo "FAIL: payload takes more than 1.15x the time of raw SHA-256 over the same bytes"
      status=1
    fi
  fi

  echo "peak memory: ${m_payload} KiB (bound ${max_peak_kib} KiB)"
  if [ "$m_payload" -gt "$max_peak_kib" ]; then
    echo "FAIL: payload's peak memory exceeds 32 MiB on corpus $corpus"
    status=1
  fi
done
exit "$status"

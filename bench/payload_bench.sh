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

status=0
for corpus in large small; do
  dir="$work/$corpus"
  mapfile -d '' files < <(cd "$dir" && find . -type f ! -name payload.json -print0 | sort -z)
  # Warm the page cache with every byte of the corpus.
  (cd "$dir" && cat "${files[@]}" >/dev/null)

  echo "== corpus $corpus: ${#files[@]} files, $(du -sh --apparent-size "$dir" | cut -f1), median of $runs rounds"
  compare "$dir"
  r="$(ratio "$t_payload" "$t_fsverity")"
  echo "ratio payload/fsverity: $r   payload/sha256sum: $(ratio "$t_payload" "$t_sha256sum")"
  if awk -v r="$r" 'BEGIN { exit !(r > 1.0) }'; then
    echo "FAIL: payload is slower than fsverity digest on corpus $corpus"
    status=1
  fi
  largest_bytes="$(cd "$dir" && find . -type f -printf '%s\n' | sort -n | tail -n 1)"
  limit_kib=$(( largest_bytes / 1024 + 64 * 1024 ))
  echo "peak memory: ${m_payload} KiB (bound ${limit_kib} KiB)"
  if [ "$m_payload" -gt "$limit_kib" ]; then
    echo "FAIL: payload's peak memory exceeds the largest file plus 64 MiB"
    status=1
  fi
done
exit "$status"

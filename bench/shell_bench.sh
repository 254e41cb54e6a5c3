#!/usr/bin/env bash
# Start-up time and memory of kelvor's window beside a bare WebKitGTK window
# that loads an empty page from memory, in one run under Xvfb. Each round
# starts both programs in turn; the time is from the launch to the page's
# load-finished, the memory is the proportional set size (PSS) of the
# program and all its web processes one second after load-finished.
# Makes a release build in build/bench/ (no sanitizers). ROUNDS (default 7).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
rounds="${ROUNDS:-7}"

if [[ -z "${KELVOR_BENCH_INNER:-}" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target kelvor-window-bench bare-webview-bench >/dev/null
  KELVOR_BENCH_INNER=1 exec xvfb-run -a -n 200 -s "-screen 0 1600x1200x24" "$0"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=memory
mkdir -p "$HOME"

# PSS in kB of a process and all its descendants.
pss_tree() {
  local total=0 p
  local -a todo=("$1")
  while ((${#todo[@]})); do
    p=${todo[0]}
    todo=("${todo[@]:1}")
    local kb
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
    for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do todo+=("$c"); done
  done
  echo "$total"
}

# One launch: prints "milliseconds-to-load-finished pss-kB".
measure() {
  local out="$work/out" start pid loaded
  : > "$out"
  start=$(date +%s%N)
  "$1" > "$out" 2>/dev/null &
  pid=$!
  for _ in $(seq 300); do
    grep -q yuklandi "$out" && break
    sleep 0.02
  done
  loaded=$(awk '/yuklandi/ {print $2}' "$out")
  sleep 1
  local pss
  pss=$(pss_tree "$pid")
  wait "$pid" || true
  echo "$(((loaded - start) / 1000000)) $pss"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

: > "$work/kelvor" ; : > "$work/bare"
for _ in $(seq "$rounds"); do
  measure "$build/kelvor-window-bench" >> "$work/kelvor"
  measure "$build/bare-webview-bench" >> "$work/bare"
done

k_ms=$(cut -d' ' -f1 "$work/kelvor" | median); b_ms=$(cut -d' ' -f1 "$work/bare" | median)
k_kb=$(cut -d' ' -f2 "$work/kelvor" | median); b_kb=$(cut -d' ' -f2 "$work/bare" | median)
awk -v km="$k_ms" -v bm="$b_ms" -v kk="$k_kb" -v bk="$b_kb" 'BEGIN {
  printf "%-22s %12s %14s\n", "", "load (ms)", "PSS (MiB)"
  printf "%-22s %12d %14.1f\n", "kelvor", km, kk / 1024
  printf "%-22s %12d %14.1f\n", "bare WebKitGTK window", bm, bk / 1024
  printf "%-22s %12.2f %14.2f\n", "ratio", km / bm, kk / bk
}'
echo "(medians of $rounds rounds; ms and kB per round: kelvor $(tr '\n' ';' < "$work/kelvor") bare $(tr '\n' ';' < "$work/bare"))"

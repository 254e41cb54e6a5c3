#!/usr/bin/env bash
# Start-up time and memory of kelvor's window beside a bare WebKitGTK window
# that loads an empty page from memory, under each hardware-acceleration
# policy of the web view (the default, then each one set), in one run under
# Xvfb. Each round starts both programs in turn under every policy; the time
# is from the launch to the page's load-finished, the memory the
# proportional set size (PSS) of the program and all its web processes one
# second after load-finished. kelvor's window then loads 10,000 package rows
# from a fake adb and types 30 values into the list's filter
# (bench/window_load.cc times each keystroke), and the memory is measured
# again with the list shown.
# Makes a release build in build/bench/ (no sanitizers). ROUNDS (default 7).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
rounds="${ROUNDS:-7}"
policies=(default on-demand always never)

if [[ -z "${KELVOR_BENCH_INNER:-}" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target kelvor-window-bench bare-webview-bench fake-tool >/dev/null
  KELVOR_BENCH_INNER=1 exec xvfb-run -n 200 -a -e "$build/xvfb.log" -s "-screen 0 1600x1200x24 -noreset" "$0"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=memory
mkdir -p "$HOME" "$work/bin"

# One device with 10,000 packages installed after the factory's.
serial=HU10K
ln -s "$build/tests/fake-tool" "$work/bin/adb"
awk -v s="$serial" 'BEGIN {
  printf "{\"rules\": [{\"args\": [\"version\"], \"stdout\": \"Android Debug Bridge version 1.0.41\\n\"},"
  printf " {\"args\": [\"devices\", \"-l\"], \"stdout\": \"List of devices attached\\n%s device product:ac8257\\n\\n\"},", s
  printf " {\"args\": [\"-s\", \"%s\", \"shell\", \"pm\", \"list\", \"packages\", \"-f\", \"-3\"], \"stdout\": \"", s
  for (i = 0; i < 10000; i++) printf "package:/data/app/com.ilova%d.paket%d-1/base.apk=com.ilova%d.paket%d\\n", i % 50, i, i % 50, i
  printf "\"}]}\n"
}' > "$work/bin/adb.scenario.json"
export KELVOR_ADB="$work/bin/adb" KELVOR_BENCH_SERIAL="$serial"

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

wait_line() {  # wait_line FILE WORD TRIES: waits up to TRIES x 20 ms for a line WORD
  for _ in $(seq "$3"); do
    grep -q "^$2 " "$1" && return 0
    sleep 0.02
  done
  return 1
}

# One launch under one policy: prints "policy-in-force ms pss-kB" and, for
# kelvor's window, " pss-with-list-kB"; the keystrokes' times go to
# $work/page-POLICY and $work/shown-POLICY, one a line.
measure() {
  local out="$work/out" start pid loaded pss
  : > "$out"
  start=$(date +%s%N)
  KELVOR_BENCH_POLICY=$2 "$1" > "$out" 2> "$work/err" &
  pid=$!
  wait_line "$out" yuklandi 300 || true
  loaded=$(awk '/^yuklandi/ {print $2}' "$out")
  sleep 1
  pss=$(pss_tree "$pid")
  local line
  line="$(awk '/^siyosat/ {print $2}' "$out") $(((loaded - start) / 1000000)) $pss"
  if [[ $1 == *kelvor* ]]; then
    if ! wait_line "$out" 'suzgich[-a-z]*' 4000 || grep -q '^suzgich-xato' "$out"; then
      echo "kelvor under $2: $(grep '^suzgich' "$out" || echo 'no keystrokes')" >&2
      tail -5 "$work/err" >&2
      kill "$pid" 2>/dev/null || wait "$pid" || echo "exit code $?" >&2
      exit 1
    fi
    line="$line $(pss_tree "$pid")"
    for k in sahifa suzgich; do
      sed -n "s/^$k \[\(.*\)\]$/\1/p" "$out" | tr ',' '\n' >> "$work/$k-$2"
    done
  fi
  wait "$pid" || true
  echo "$line"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
column() { cut -d' ' -f"$2" "$1" | median; }

for _ in $(seq "$rounds"); do
  for p in "${policies[@]}"; do
    measure "$build/kelvor-window-bench" "$p" >> "$work/kelvor-$p"
    measure "$build/bare-webview-bench" "$p" >> "$work/bare-$p"
  done
done

printf "%-10s %-9s %8s %8s %9s %6s %9s %10s %8s %9s\n" policy "in force" "load ms" "PSS MiB" "bare MiB" \
  ratio "list MiB" "page key" "shown" "shown max"
for p in "${policies[@]}"; do
  k="$work/kelvor-$p" b="$work/bare-$p"
  awk -v p="$p" -v f="$(cut -d' ' -f1 "$k" | sort -u | tr '\n' ' ')" \
    -v km="$(column "$k" 2)" -v kk="$(column "$k" 3)" -v bk="$(column "$b" 3)" -v kl="$(column "$k" 4)" \
    -v r="$(paste -d' ' "$k" "$b" | awk '{print $3 / $7}' | median)" \
    -v pk="$(median < "$work/sahifa-$p")" -v sk="$(median < "$work/suzgich-$p")" \
    -v sx="$(sort -n "$work/suzgich-$p" | tail -1)" 'BEGIN {
    printf "%-10s %-9s %8d %8.1f %9.1f %6.2f %9.1f %10.1f %8.1f %9.1f\n", p, f, km, kk / 1024, bk / 1024, r, kl / 1024, pk, sk, sx
  }'
done
echo "(medians of $rounds rounds (the ratio: of each round's two windows), a keystroke's over all $((rounds * 30)) of a policy, in ms: \"page key\" to the end"
echo " of the page's rendering update, \"shown\" to the window's drawing of it; \"in force\" is the"
echo " policy that WebKit reports after the run's setting, \"list\" the PSS with the 10,000 rows loaded)"

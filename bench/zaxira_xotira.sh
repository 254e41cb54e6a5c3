#!/usr/bin/env bash
# Peak memory of kelvor-dispatch during one backup whose log capture is 50 MiB:
# once with a clean log, once with one byte in every line that is not UTF-8.
# Fails when a peak reaches four times the largest capture.
#
#   zaxira_xotira.sh              makes (or brings up to date) a release build in build-release/
#   zaxira_xotira.sh DIR          uses the build in DIR as it is
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  build=$1
else
  build="$root/build-release"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVOR_SANITIZE=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target kelvor-dispatch fake-tool >/dev/null
fi
build="$(cd "$build" && pwd)"

work="$(mktemp -d)"
trap "rm -rf \"$work\"" EXIT
mkdir -p "$work/bin"
ln -s "$build/tests/fake-tool" "$work/bin/adb"

lines=819200  # of 64 bytes each: 50 MiB
repeat() { (yes "$1" || true) | head -n "$lines"; }  # yes ends by SIGPIPE
repeat '12-15 19:58:01.123  1234  5678 I ActivityManager: one log line.' >"$work/clean.log"
repeat "$(printf '12-15 19:58:01.123  1234  5678 I ActivityManager: not UTF-8 \xff')" \
  >"$work/invalid.log"

status=0
for log in clean invalid; do
  cat >"$work/bin/adb.scenario.json" <<JSON
{"rules": [{"args": ["-s", "S1", "logcat", "-d"], "stdout_file": "$work/$log.log"},
           {"prefix": ["-s", "S1", "shell", "pm"], "stdout": "package:a\n"}],
 "default": {"stdout": "key=value\n"}}
JSON
  rm -rf "$work/zaxiralar" "$work/config"
  mkdir -p "$work/zaxiralar"
  printf '{"buyruq":"zaxira","args":{"sorov":{"serial":"S1","ildiz":"%s","nom":"b"}}}\n' \
    "$work/zaxiralar" >"$work/request"
  env -i XDG_CONFIG_HOME="$work/config" HOME="$work/home" PATH="$work/bin" \
    /usr/bin/time -f %M -o "$work/rss" "$build/kelvor-dispatch" <"$work/request" >"$work/answer"

  # The captures as written (each bad byte became U+FFFD); the log is the largest.
  capture=$(stat -c %s "$work/zaxiralar/b/"* | sort -n | tail -1)
  if [ "$(stat -c %s "$work/zaxiralar/b/jurnal-oldin.txt")" -ne "$capture" ] ||
    [ "$capture" -lt "$(stat -c %s "$work/$log.log")" ] ||
    ! grep -q '"hammasi_ok":true' "$work/answer"; then
    echo "$log: the backup did not complete: $(cat "$work/answer")" >&2
    exit 1
  fi
  peak=$(($(cat "$work/rss") * 1024))
  awk -v n="$log" -v p="$peak" -v c="$capture" 'BEGIN {
    printf "%-8s log: capture %.1f MiB, peak RSS %.1f MiB, %.2f times the capture (limit 4)\n",
           n, c / 1048576, p / 1048576, p / c
    exit !(p < 4 * c)
  }' || status=1
done
exit $status

#!/usr/bin/env bash
# Peak memory of kelvor-dispatch during one backup whose log capture is 50 MiB.
# With no argument it makes a release build in build-release/; with one it uses
# that build folder as it is. Fails when the peak reaches four times the capture.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-release}"
if [ $# -eq 0 ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target kelvor-dispatch fake-tool >/dev/null
fi
build="$(cd "$build" && pwd)"

work="$(mktemp -d)"
trap "rm -rf \"$work\"" EXIT
mkdir -p "$work/bin" "$work/zaxiralar"
ln -s "$build/tests/fake-tool" "$work/bin/adb"

line='12-15 19:58:01.123  1234  5678 I ActivityManager: one log line.'
count=819200
capture=$(((${#line} + 1) * count))  # with the line feed: 64 bytes a line, 50 MiB
cat >"$work/bin/adb.scenario.json" <<JSON
{"rules": [{"args": ["-s", "S1", "logcat", "-d"],
            "stdout_repeat": {"text": "$line\\n", "count": $count}}],
 "default": {"stdout": "key=value\n"}}
JSON
printf '{"buyruq":"zaxira","args":{"sorov":{"serial":"S1","ildiz":"%s","nom":"b"}}}\n' \
  "$work/zaxiralar" >"$work/request"

env -u APPDATA -u KELVOR_ADB -u LOCALAPPDATA XDG_CONFIG_HOME="$work/config" \
  HOME="$work/home" PATH="$work/bin:/usr/bin:/bin" \
  /usr/bin/time -f %M -o "$work/rss" "$build/kelvor-dispatch" <"$work/request" >"$work/answer"

written=$(stat -c %s "$work/zaxiralar/b/jurnal-oldin.txt")
if [ "$written" -ne "$capture" ] || ! grep -q '"hammasi_ok":true' "$work/answer"; then
  echo "the backup did not complete: $(cat "$work/answer")" >&2
  exit 1
fi
peak=$(($(cat "$work/rss") * 1024))
awk -v p="$peak" -v c="$capture" 'BEGIN {
  printf "capture %.1f MiB, peak RSS %.1f MiB, %.2f times the capture (limit 4)\n",
         c / 1048576, p / 1048576, p / c
  exit !(p < 4 * c)
}'

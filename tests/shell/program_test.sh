#!/usr/bin/env bash
# The real program under a virtual X server: its window, its start-up
# failures, two copies side by side and a connection to the server that is
# slow to complete. Arguments: the kelvor executable, the fake tool, a library
# that makes the random source fail, one that slows the X connection and one
# that lets no thread start. Run it under xvfb-run.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
kelvor=$1
fake_tool=$2
no_random=$3
slow_x=$4
no_thread=$5

work=$(mktemp -d)
pids=()
system_path=$PATH
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  # The folder holds the programs of the script's own PATH, rm among them.
  PATH=$system_path remove_when_free "$work"
}
trap cleanup EXIT

# A world of its own: settings, web data and a fake adb.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_CACHE_HOME=$work/cache GSETTINGS_BACKEND=memory
unset KELVOR_SCRCPY KELVOR_EMULATOR ANDROID_SDK_ROOT ANDROID_HOME LOCALAPPDATA ANDROID_SERIAL
mkdir -p "$work/bin" "$HOME"
ln -s "$fake_tool" "$work/bin/adb"
cat > "$work/bin/adb.scenario.json" <<'JSON'
{"rules": [
  {"args": ["version"], "stdout": "Android Debug Bridge version 1.0.41\nVersion 35.0.2\n"},
  {"args": ["devices", "-l"], "stdout": "List of devices attached\nHU123 device product:ac8257 model:HeadUnit device:ac8257\n\n"}
]}
JSON
# PATH holds only this folder: the programs the script itself runs are linked in.
for p in awk cat env grep pgrep rm sleep timeout touch wc xdotool xprop xwininfo; do
  ln -s "$(command -v "$p")" "$work/bin/$p"
done
export KELVOR_ADB=$work/bin/adb PATH=$work/bin

title="kelvor — bort kompyuteri vositasi"

# What a preloaded library needs beside the sanitizers' runtime.
preloaded=(ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0")

# Starts the program with standard error to the file ERR and the variables
# given set; its pid in $pid.
start() {  # start ERR [NAME=VALUE...]
  env "${@:2}" "$kelvor" 2> "$1" &
  pid=$!
  pids+=("$pid")
}

# The visible windows titled as ours of the program PID, in $found. A poll
# that fails (a window vanishing while the tool reads it) finds none.
found=()
has_windows() {  # has_windows PID N: at least N
  local out
  found=()
  out=$(xdotool search --all --onlyvisible --pid "$1" --name "^${title}\$") || return 1
  mapfile -t found <<< "$out"
  ((${#found[@]} >= $2))
}

# First, while no other client holds the server: a program whose connection
# is slow to complete (a loaded machine) while the script polls for windows.
start "$work/slow" "${preloaded[@]}" LD_PRELOAD="$slow_x"
wait_while_running "$pid" "$work/slow" has_windows "$pid" 1 || true
check "a connection slow to complete: a window" "1" "${#found[@]}"
kill "$pid"
wait "$pid" || true

start "$work/err1"
first=$pid
wait_while_running "$first" "$work/err1" has_windows "$first" 1 ||
  { echo "FAIL: no window"; cat "$work/err1"; exit 1; }
w=${found[0]}

check "title" "_NET_WM_NAME(UTF8_STRING) = \"$title\"" "$(xprop -id "$w" _NET_WM_NAME)"
geometry() { xwininfo -id "$w" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
check "inner size" "1120x780" "$(geometry)"
hints=$(xprop -id "$w" WM_NORMAL_HINTS)
check "minimum size" "1" "$(grep -c 'program specified minimum size: 900 by 600' <<< "$hints")"
check "no maximum size" "0" "$(grep -c 'maximum size' <<< "$hints" || true)"
check "no fixed position" "0" "$(grep -c 'program specified location' <<< "$hints" || true)"

# Smaller than the minimum is refused; larger is fine.
is_size() { [[ $(geometry) == "$1" ]]; }
xdotool windowsize "$w" 500 400
wait_while_running "$first" "$work/err1" is_size 900x600 || true
check "cannot shrink below 900x600" "900x600" "$(geometry)"
xdotool windowsize "$w" 1500 1100
wait_while_running "$first" "$work/err1" is_size 1500x1100 || true
check "grows without limit" "1500x1100" "$(geometry)"

# The page's start-up calls reach adb.
wait_while_running "$first" "$work/err1" grep -q '"devices","-l"' "$work/bin/adb.log" 2>/dev/null || true
asked() { grep -qF "\"args\":$1" "$work/bin/adb.log" 2>/dev/null && echo yes || echo no; }
check "the page asked adb for its version" "yes" "$(asked '["version"]')"
check "the page listed the devices" "yes" "$(asked '["devices","-l"]')"

# The page's process killed as a crash would: the window loads the page
# again, whose start-up asks adb again, and standard error tells why.
runs_of() { grep -cF "\"args\":$1" "$work/bin/adb.log" 2>/dev/null || true; }
listed_again() { (($(runs_of '["devices","-l"]') >= 2)); }
page=$(pgrep -P "$first" -x WebKitWebProces || true)
check "one page process" "1" "$(wc -w <<< "$page")"
[[ -z $page ]] || kill -9 $page
wait_while_running "$first" "$work/err1" listed_again || true
check "the page loaded again asked adb for its version" "2" "$(runs_of '["version"]')"
check "the page loaded again listed the devices" "2" "$(runs_of '["devices","-l"]')"
check "the cause on standard error" "1" \
  "$(grep -c "^kelvor: the page's process crashed; loading the page again\$" "$work/err1" || true)"

# A second copy started while the first runs opens its own window; the
# first keeps its one.
start "$work/err2"
wait_while_running "$pid" "$work/err2" has_windows "$pid" 1 || true
check "two copies: the second's window" "1" "${#found[@]}"
wait_while_running "$first" "$work/err1" has_windows "$first" 1 || true
check "two copies: the first's window" "1" "${#found[@]}"

# Start-up failures: exit code 101 and the text on standard error.
fails_at_start() {  # fails_at_start WHAT MESSAGE [NAME=VALUE...]: the program with these variables
  local status=0
  # A program that starts after all ends at the limit, with timeout's 124.
  timeout "$limit_s" env "${@:3}" "$kelvor" 2> "$work/failure" || status=$?
  check "$1: exit code" "101" "$status"
  check "$1: message" "$2" "$(cat "$work/failure")"
}
fails_at_start "no DISPLAY" "kelvor ishga tushmadi: cannot open display" -u DISPLAY
fails_at_start "no server" "kelvor ishga tushmadi: cannot open display: :999" DISPLAY=:999
touch "$work/not-a-folder"
fails_at_start "web data folder cannot be made" \
  "Failed to setup app: $work/not-a-folder/kelvor: Not a directory (os error 20)" \
  XDG_DATA_HOME="$work/not-a-folder"
fails_at_start "no random source" \
  "kelvor ishga tushmadi: no random key for the bridge: Function not implemented (os error 38)" \
  "${preloaded[@]}" LD_PRELOAD="$no_random"
fails_at_start "no worker thread" \
  "kelvor ishga tushmadi: the command worker cannot be started: Resource temporarily unavailable (os error 11)" \
  "${preloaded[@]}" LD_PRELOAD="$no_thread"

# A failed check is told with what the first copy wrote to standard error.
if ((failures > 0)); then
  echo "the first copy's standard error:"
  cat "$work/err1"
fi
((failures == 0))

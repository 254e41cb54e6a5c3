#!/usr/bin/env bash
# What `cmake --install` puts on the desktop: the .desktop entry and the
# AppStream metainfo validate, agree with each other and with the installed
# icon, and the entry's StartupWMClass is the class of the real window.
# Arguments: the build folder. Run it under xvfb-run.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
build=$1

work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  remove_when_free "$work"
}
trap cleanup EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > /dev/null
id=uz.tarvona.kelvor
entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml

# The validators print errors, warnings and hints alike; an entry without
# any prints nothing.
check "desktop-file-validate says nothing" "" "$(desktop-file-validate "$entry" 2>&1)"
# Pedantic notes are not printed without --pedantic; everything else fails.
set +e
as_out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1)
as_rc=$?
set -e
check "appstreamcli validate: exit code" "0" "$as_rc"
check "appstreamcli validate: no error, warning or note" "" "$(grep -E '^[EWI]:' <<< "$as_out" || true)"

key() { sed -n "s/^$1=//p" "$entry"; }
tag() { sed -n "s:.*<$1[^>]*>\\(.*\\)</$1>.*:\\1:p" "$metainfo"; }
check "the metainfo's id" "$id" "$(tag id)"
check "the metainfo launches the installed entry" "$(basename "$entry")" "$(tag launchable)"
check "the metainfo's binary is the entry's command" "$(key Exec)" "$(tag binary)"
check "the metainfo's summary is the entry's comment" "$(key Comment)" "$(tag summary)"
check "the entry's icon is installed" "yes" \
  "$([[ -f $prefix/share/icons/hicolor/128x128/apps/$(key Icon).png ]] && echo yes || echo no)"

# The installed program in a world of its own: no tool, setting or home
# folder of this machine.
mkdir -p "$work/home" "$work/bin"
env -i DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" PATH="$work/bin" HOME="$work/home" \
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  XDG_RUNTIME_DIR="$work" GSETTINGS_BACKEND=memory ASAN_OPTIONS="${ASAN_OPTIONS:-}" \
  "$prefix/bin/kelvor" 2> "$work/err" &
pid=$!
# A poll that fails (one of the program's windows vanishing while the tool
# reads it) is "not yet".
has_window() {
  local out
  out=$(xdotool search --onlyvisible --pid "$pid") || return 1
  window=${out%%$'\n'*}
}
wait_while_running "$pid" "$work/err" has_window || { echo "FAIL: no window"; cat "$work/err"; exit 1; }
# WM_CLASS(STRING) = "instance", "class": docks match the class.
class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
check "StartupWMClass is the window's class" "$class" "$(key StartupWMClass)"
check "the window has a class" "yes" "$([[ -n $class ]] && echo yes || echo no)"

((failures == 0))

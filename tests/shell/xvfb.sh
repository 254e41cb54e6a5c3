#!/bin/sh
# Runs a test program, or one case of it, under a virtual X server of its
# own: the server's number the first free one from SERVER, what the server
# says in LOG.xvfb.log (LOG.<case>.xvfb.log for one case). The server never
# resets: a reset, each time its last client leaves (a test's short-lived
# xdotool), drops a program that has connected but not yet been read.
# Listing the cases needs no server.
# Arguments: SERVER LOG PROGRAM ARGUMENTS...
set -eu
server=$1
log=$2
shift 2
case_name=
for arg; do
  case $arg in
    --gtest_list_tests) exec "$@" ;;
    --gtest_filter=*) case_name=.${arg#--gtest_filter=} ;;
  esac
done
exec xvfb-run -n "$server" -a -e "$log$case_name.xvfb.log" \
  -s "-screen 0 1600x1200x24 -noreset" "$@"

#!/bin/sh
# run-on-display.sh <wine prefix> <command...>: runs the command under a
# virtual X display of 1280x1024 (full-screen tests need real windows).
# Wine binds its desktop to the display of the session's first program, so
# the prefix's server is ended before (a session started without a display
# cannot make windows) and after (nothing may outlive the display). The CTest
# test runs alone for that reason.
export WINEPREFIX="$1"
shift
wineserver -k >/dev/null 2>&1
xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
status=$?
wineserver -k >/dev/null 2>&1
exit $status

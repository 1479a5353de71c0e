#!/bin/sh
# Runs a test process with a private, empty home folder and a private
# temporary folder inside it (tests in parallel processes pick the same
# scratch names there), removed afterwards.
home=$(mktemp -d "${TMPDIR:-/tmp}/kettlerun-home.XXXXXX") || exit 1
mkdir "$home/tmp" || exit 1
HOME="$home"
XDG_CONFIG_HOME="$home"
TMPDIR="$home/tmp"
# GLib's settings (pulled in by the display's libraries) would otherwise
# write their dconf cache into the home at a moment of their own choosing,
# which tests that watch the home for stray files would take for ours.
GSETTINGS_BACKEND=memory
# Tests never reach the maker's service or web site: a built module a test loads keeps its
# own service address, so it is pointed at a loopback port nobody listens on
# (the test main does the same for its own process, and a stand-in replaces it).
KETTLERUN_SERVICE_ROOT=${KETTLERUN_SERVICE_ROOT:-http://127.0.0.1:9}
KETTLERUN_SITE_ROOT=${KETTLERUN_SITE_ROOT:-http://127.0.0.1:9}
export HOME XDG_CONFIG_HOME TMPDIR GSETTINGS_BACKEND KETTLERUN_SERVICE_ROOT KETTLERUN_SITE_ROOT

# A test that needs the display's keyboard focus for itself (menus, typed keys,
# panels that close when the focus leaves) gets an X server of its own: on the
# shared one any other test's window may take the focus from it. The server
# picks a free display number itself (-displayfd), so parallel tests never race
# for one; it never resets (-noreset), so a second connection of the test's
# own is not refused while the server resets after the first closed.
xserver=""
if [ -n "${KETTLERUN_OWN_DISPLAY:-}" ] && command -v Xvfb > /dev/null 2>&1; then
    mkfifo "$home/display" || exit 1
    Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3> "$home/display" > /dev/null 2>&1 &
    xserver=$!
    read -r number < "$home/display"
    DISPLAY=":$number"
    export DISPLAY
fi

"$@"
rc=$?
[ -n "$xserver" ] && kill "$xserver" 2> /dev/null && wait "$xserver" 2> /dev/null
rm -rf "$home"
# A process ended by a signal prints nothing itself: say which one.
if [ $rc -gt 128 ]; then
    echo "*** Test process ended by signal $((rc - 128)) (SIG$(kill -l $((rc - 128)) 2>/dev/null))" >&2
fi
exit $rc

#!/bin/sh
# Runs a test process with a private, empty home folder and a private
# temporary folder inside it (tests in parallel processes pick the same
# scratch names there), removed afterwards.
home=$(mktemp -d "${TMPDIR:-/tmp}/kettlerun-home.XXXXXX") || exit 1
mkdir "$home/tmp" || exit 1
HOME="$home"
XDG_CONFIG_HOME="$home"
TMPDIR="$home/tmp"
export HOME XDG_CONFIG_HOME TMPDIR
"$@"
rc=$?
rm -rf "$home"
# A process ended by a signal prints nothing itself: say which one.
if [ $rc -gt 128 ]; then
    echo "*** Test process ended by signal $((rc - 128)) (SIG$(kill -l $((rc - 128)) 2>/dev/null))" >&2
fi
exit $rc

#!/bin/sh
# Runs a test process with a private, empty home folder, removed afterwards.
home=$(mktemp -d "${TMPDIR:-/tmp}/kettlerun-home.XXXXXX") || exit 1
HOME="$home"
XDG_CONFIG_HOME="$home"
export HOME XDG_CONFIG_HOME
"$@"
rc=$?
rm -rf "$home"
# A process ended by a signal prints nothing itself: say which one.
if [ $rc -gt 128 ]; then
    echo "*** Test process ended by signal $((rc - 128)) (SIG$(kill -l $((rc - 128)) 2>/dev/null))" >&2
fi
exit $rc

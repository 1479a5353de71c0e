#!/bin/sh
# Runs a test process with a private, empty home folder, removed afterwards.
home=$(mktemp -d "${TMPDIR:-/tmp}/kettlerun-home.XXXXXX") || exit 1
HOME="$home"
XDG_CONFIG_HOME="$home"
export HOME XDG_CONFIG_HOME
"$@"
rc=$?
rm -rf "$home"
exit $rc

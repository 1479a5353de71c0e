#!/bin/sh
# Runs a test process as a host without any display runs (a DAW's command-line
# export): DISPLAY and WAYLAND_DISPLAY unset, and the X connection recorder
# (its library the first argument) preloaded, which refuses and counts every
# connection to an X server. The tests it runs find KETTLERUN_WITHOUT_DISPLAY set.
recorder=$1
shift
unset DISPLAY WAYLAND_DISPLAY
LD_PRELOAD="$recorder${LD_PRELOAD:+ $LD_PRELOAD}"
# A sanitizer's runtime no longer comes first among the process's libraries.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
KETTLERUN_WITHOUT_DISPLAY=1
export LD_PRELOAD ASAN_OPTIONS KETTLERUN_WITHOUT_DISPLAY
exec "$@"

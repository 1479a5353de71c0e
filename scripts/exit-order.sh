#!/bin/bash
# Runs one test process REPEATS times under gdb with scripts/exit-order.py, which
# holds thread starts so that the thread that ends web clients first runs while the
# process's static objects end (see ThreadStops::makeThreadRecordFirst). Prints each
# run's end; exits 1 when any run did not exit normally.
#
# usage: scripts/exit-order.sh [BUILD_DIR] [REPEATS]   (defaults: build, 5)
# needs: gdb with Python, xvfb-run, the KettlerunTests target built (not stripped).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
repeats=${2:-5}
test=ImageBoxTest.ClicksPassThroughToTheViewBehind

rc=0
for i in $(seq 1 "$repeats"); do
    # gdb reads its commands from the script; its input stays open until the
    # script quits it (or the time-out ends a hang).
    result=$(xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
        timeout 120 "$here/../tests/support/with-private-home.sh" \
        gdb -q -nx -x "$here/exit-order.py" --args "$build/tests/KettlerunTests" --gtest_filter="$test" \
        < <(sleep 130) 2>&1 | grep '^RESULT:' || echo "RESULT: no end seen")
    echo "run $i: ${result#RESULT: }"
    [ "$result" = "RESULT: exited normally" ] || rc=1
done
exit $rc

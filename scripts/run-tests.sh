#!/usr/bin/env bash
# Configures and builds when needed (plug-in, tests, benchmarks), then runs
# every test, each in its own process with a private home folder.
set -eu
cd "$(dirname "$0")/.."

if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build

cd build
rc=0
# -noreset: by default the server resets whenever its last client leaves, and a
# test process connecting at that moment is refused (or cut off) and runs
# without a display; with tests coming and going that happens every few
# thousand connections.
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" --timeout 600 || rc=$?

# Whoever reads a failed run often sees only its last lines: repeat each failed
# test's own output there (at most 150 lines of each, 10 tests).
if [ $rc -ne 0 ] && [ -s Testing/Temporary/LastTestsFailed.log ]; then
    echo
    echo "=== Output of the failed tests ==="
    cut -d: -f2- Testing/Temporary/LastTestsFailed.log | head -10 | while read -r name; do
        echo "--- $name"
        awk -v name="$name" '
            $0 ~ /^[0-9]+\/[0-9]+ Testing: / { inside = (substr($0, index($0, ": ") + 2) == name) }
            inside { print }
            inside && /time elapsed:/ { inside = 0 }' Testing/Temporary/LastTest.log | tail -150
    done
fi
exit $rc

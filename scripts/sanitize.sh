#!/usr/bin/env bash
# Builds the tests with a sanitizer, or as a debug build, and runs them (CI does
# not: run this before landing threaded changes or changes to object lifetimes).
#
#   bash scripts/sanitize.sh thread  [ctest -R regex]   # ThreadSanitizer, in build-tsan
#   bash scripts/sanitize.sh address [ctest -R regex]   # AddressSanitizer, in build-asan
#   bash scripts/sanitize.sh debug   [ctest -R regex]   # JUCE's assertions and leak detector, in build-debug
#
# JOBS sets the build and test parallelism (default 4). SOURCES, a regular
# expression over test file paths, builds only those test files (e.g.
# SOURCES='/sampler/|/engine/'); it is kept in the tree's cache until changed.
# A sanitizer report, a JUCE assertion or a leak report fails the test that
# caused it. ThreadSanitizer reads
# scripts/tsan-suppressions.txt, which may name third-party code only.
set -eu
cd "$(dirname "$0")/.."

kind="${1:-}"
regex="${2:-}"
jobs="${JOBS:-4}"

type=RelWithDebInfo
sanitizer="$kind"
case "$kind" in
    thread)  dir=build-tsan; flags="-O2 -g -DNDEBUG" ;;
    # Unoptimised builds several times faster and finds the same faults.
    address) dir=build-asan; flags="-O0 -g1 -DNDEBUG" ;;
    # The Debug configuration is what turns JUCE_DEBUG on.
    debug)   dir=build-debug; flags="-O0 -g1"; type=Debug; sanitizer="" ;;
    *) echo "usage: $0 thread|address|debug [ctest regex]" >&2; exit 2 ;;
esac

if [ ! -f "$dir/build.ninja" ] || [ -n "${SOURCES+x}" ]; then
    config="$(echo "$type" | tr '[:lower:]' '[:upper:]')"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DKETTLERUN_SANITIZE="$sanitizer" \
        -DCMAKE_CXX_FLAGS_"$config"="$flags" -DCMAKE_C_FLAGS_"$config"="$flags" \
        -DKETTLERUN_TEST_FILTER="${SOURCES:-}"
fi
ninja -C "$dir" -j"$jobs" KettlerunTests

root="$(pwd)"
export TSAN_OPTIONS="suppressions=$root/scripts/tsan-suppressions.txt second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
# Leaks are not this run's business: the framework keeps singletons until exit.
export ASAN_OPTIONS="detect_leaks=0 ${ASAN_OPTIONS:-}"

cd "$dir"
args=(--output-on-failure -j"$jobs" --timeout 600)
[ -n "$regex" ] && args+=(-R "$regex")
# -noreset: see run-tests.sh.
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" ctest "${args[@]}"

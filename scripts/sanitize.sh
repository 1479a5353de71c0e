#!/usr/bin/env bash
# Builds the tests with a sanitizer and runs them (CI does not: run this before
# landing threaded changes).
#
#   bash scripts/sanitize.sh thread  [ctest -R regex]   # ThreadSanitizer, in build-tsan
#   bash scripts/sanitize.sh address [ctest -R regex]   # AddressSanitizer, in build-asan
#
# JOBS sets the build and test parallelism (default 4). SOURCES, a regular
# expression over test file paths, builds only those test files (e.g.
# SOURCES='/sampler/|/engine/'); it is kept in the tree's cache until changed.
# A sanitizer report fails the test that caused it. ThreadSanitizer reads
# scripts/tsan-suppressions.txt, which may name third-party code only.
set -eu
cd "$(dirname "$0")/.."

kind="${1:-}"
regex="${2:-}"
jobs="${JOBS:-4}"

case "$kind" in
    thread)  dir=build-tsan; flags="-O2 -g -DNDEBUG" ;;
    # Unoptimised builds several times faster and finds the same faults.
    address) dir=build-asan; flags="-O0 -g1 -DNDEBUG" ;;
    *) echo "usage: $0 thread|address [ctest regex]" >&2; exit 2 ;;
esac

if [ ! -f "$dir/build.ninja" ] || [ -n "${SOURCES+x}" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKETTLERUN_SANITIZE="$kind" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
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
xvfb-run -a ctest "${args[@]}"

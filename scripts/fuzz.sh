#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang-14, AddressSanitizer and
# libFuzzer (in build-fuzz) and runs one target, or each target of a group in
# turn, for the given seconds each (default 60). CI does not run this: the suite
# replays every seed and kept input (FuzzReplay.*). The run goes on past what it
# finds: each input runs in a child process (libFuzzer's fork mode).
#
#   bash scripts/fuzz.sh pictures 1800     # each picture target for 30 minutes
#   bash scripts/fuzz.sh jpeg 600          # one target
#   bash scripts/fuzz.sh list              # the targets, by group
#   bash scripts/fuzz.sh jpeg <file>...    # run inputs once, with the whole report
#
# A run starts from the target's seeds (tests/fuzz/corpus/<target>) and what
# earlier runs of this tree found (build-fuzz/corpus/<target>). Inputs that
# crash, take over 5 s, exhaust 2 GiB or take over 1 s are kept in
# build-fuzz/findings/<target>; once mended, copy each into
# tests/fuzz/findings/<target>/ so the suite replays it. The picture, WAV and
# AIFF targets take inputs of up to 8 MB (a walk of a million chunks fits), and
# one that takes over 1 s is a time-out: the decoder program ends a picture's
# decode at its bound of processor time, and a chunk walk costs what its bytes
# cost, so a slow input is a loop to mend. Each run's last line of statistics
# (executions, coverage) is printed at its end.
#
# Needs clang-14 and libclang-rt-14-dev. FUZZ_JOBS sets the build's parallelism
# (default 4); extra libFuzzer flags may follow the seconds.
set -eu
cd "$(dirname "$0")/.."

what="${1:-}"
seconds="${2:-60}"
shift $(( $# < 2 ? $# : 2 ))
jobs="${FUZZ_JOBS:-4}"
dir=build-fuzz
root="$(pwd)"

if [ -z "$what" ]; then
    sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi

for tool in clang-14 clang++-14; do
    command -v "$tool" > /dev/null || { echo "$tool is missing: apt-get install clang-14 libclang-rt-14-dev" >&2; exit 2; }
done

if [ ! -f "$dir/build.ninja" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
        -DKETTLERUN_SANITIZE="address,fuzzer-no-link" -DKETTLERUN_FUZZ=ON
fi
ninja -C "$dir" -j"$jobs" KettlerunFuzz

binary="$root/$dir/fuzz/KettlerunFuzz"
# Leaks are not this run's business: the framework keeps singletons until exit.
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:${ASAN_OPTIONS:-}"

# The listing the binary prints when it is given no target: "group name" lines.
listing="$(KETTLERUN_FUZZ_TARGET= "$binary" 2>&1 | tail -n +2 || true)"

if [ "$what" = list ]; then
    echo "$listing"
    exit 0
fi

# Private folders, as each test has: targets that make a processor write its
# settings and library there.
run_target() {
    local target="$1" home rc=0
    shift
    home="$(mktemp -d "${TMPDIR:-/tmp}/kettlerun-fuzz-home.XXXXXX")"
    mkdir -p "$home/tmp"
    (
        cd "$home"
        HOME="$home" TMPDIR="$home/tmp" XDG_CONFIG_HOME="$home" GSETTINGS_BACKEND=memory \
        KETTLERUN_SERVICE_ROOT=http://127.0.0.1:9 KETTLERUN_SITE_ROOT=http://127.0.0.1:9 \
        KETTLERUN_FUZZ_TARGET="$target" "$binary" "$@"
    ) || rc=$?
    rm -rf "$home"
    return $rc
}

if [ -f "$seconds" ]; then
    files=()
    for file in "$seconds" "$@"; do files+=("$(realpath "$file")"); done
    run_target "$what" "${files[@]}"
    exit $?
fi

targets="$(echo "$listing" | awk -v w="$what" '$1 == w || $2 == w { print $2 }')"
[ -n "$targets" ] || { echo "no target or group named $what; the targets:" >&2; echo "$listing" >&2; exit 2; }

for target in $targets; do
    corpus="$dir/corpus/$target"
    findings="$dir/findings/$target"
    mkdir -p "$corpus" "$findings"
    seeds="tests/fuzz/corpus/$target"
    [ -d "$seeds" ] || seeds=""
    log="$dir/fuzz-$target.log"

    # Pictures come as large as a few MB, and a decode must end well within a
    # second; the chunk walks of WAV and AIFF cost what their bytes cost.
    group="$(echo "$listing" | awk -v t="$target" '$2 == t { print $1 }')"
    limits="-timeout=5"
    case "$group/$target" in
        pictures/*|*/wav|*/aiff) limits="-timeout=1 -max_len=8388608" ;;
    esac

    echo "=== $target: $seconds s (log: $log)"
    # shellcheck disable=SC2086 # the limits are separate flags
    run_target "$target" -max_total_time="$seconds" $limits -rss_limit_mb=2048 -malloc_limit_mb=2048 \
        -report_slow_units=1 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -artifact_prefix="$root/$findings/" "$@" "$root/$corpus" ${seeds:+"$root/$seeds"} \
        > "$log" 2>&1 || echo "$target: the run ended with a finding (see $log)"

    # Fork mode's last progress line: executions, coverage, and crashes, time-outs and
    # exhausted memory so far.
    grep -E "^#[0-9]+" "$log" | tail -1 || true
    found="$(find "$findings" -type f | wc -l)"
    echo "$target: $found input(s) kept in $findings (bash $0 $target <file> shows one's report)"
done

#!/usr/bin/env bash
# Checks a built VST3 the way hosts and plug-in stores check it, each validator
# with a private, empty home folder so that no earlier run's files count:
#
#   bash scripts/validate-vst3.sh sdk       <bundle>   # the VST3 SDK's validator
#   bash scripts/validate-vst3.sh pluginval <bundle>   # pluginval, strictness 10, editor tests included
#   bash scripts/validate-vst3.sh all       [bundle]   # both (default bundle: build/'s Release VST3)
#
# The test suite runs the first two as the tests Validators.VST3SDK and
# Validators.Pluginval. VALIDATORS names the folder holding both programs
# (default ../shared/validators beside the project). Prints a verdict line per
# validator and exits non-zero when any of them fails or is missing.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"

which="${1:-all}"
bundle="${2:-$root/build/Kettlerun_artefacts/Release/VST3/TH Kettlerun.vst3}"
validators="${VALIDATORS:-$root/../shared/validators}"

run_one()
{
    local name="$1" program="$validators/$2"
    shift 2

    if [ ! -x "$program" ]; then
        echo "Validator $name: FAILED (not found: $program)"
        return 1
    fi

    if [ ! -d "$bundle" ]; then
        echo "Validator $name: FAILED (no VST3 bundle at $bundle)"
        return 1
    fi

    local home rc
    home="$(mktemp -d "${TMPDIR:-/tmp}/kettlerun-validate.XXXXXX")" || return 1
    echo "Validator $name: $* \"$bundle\""
    # The validators' hosts never reach the maker's service or web site either: a loopback port nobody listens on.
    HOME="$home" XDG_CONFIG_HOME="$home" KETTLERUN_SERVICE_ROOT="http://127.0.0.1:9" KETTLERUN_SITE_ROOT="http://127.0.0.1:9" "$@" "$bundle"
    rc=$?
    rm -rf "$home"

    if [ "$rc" -eq 0 ]; then
        echo "Validator $name: PASSED"
    else
        echo "Validator $name: FAILED (exit code $rc)"
    fi

    return "$rc"
}

run_sdk()
{
    run_one "VST3 SDK" validator "$validators/validator" -e
}

run_pluginval()
{
    # The editor tests open the plug-in's window: they need a display.
    local display=()
    [ -z "${DISPLAY:-}" ] && display=(xvfb-run -a)
    run_one "pluginval" pluginval "${display[@]}" "$validators/pluginval" \
        --strictness-level 10 --validate-in-process --validate
}

case "$which" in
    sdk)       run_sdk ;;
    pluginval) run_pluginval ;;
    all)
        failed=0
        run_sdk || failed=1
        run_pluginval || failed=1
        exit "$failed" ;;
    *) echo "usage: $0 sdk|pluginval|all [bundle]" >&2; exit 2 ;;
esac

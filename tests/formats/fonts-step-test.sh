#!/usr/bin/env bash
# Runs the configure's font step as a script with no npm on PATH: verified
# fonts are reused untouched, and a font with one byte changed stops it with a
# message naming that file.
# Usage: fonts-step-test.sh <cmake> <Fonts.cmake> <verified font folder>
set -u
cmake=$1 step=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

run_step() { env PATH=/nonexistent "$cmake" -DKETTLERUN_FONTS_DIR="$1" -P "$step" 2>&1; }

cp -p "$source"/Poppins_600SemiBold.ttf "$source"/Poppins_600SemiBold_Italic.ttf "$source"/LICENSE_FONT "$work"/ \
    || fail "no verified fonts in $source"
before=$(cd "$work" && sha256sum -- * && stat -c '%n %Y %s' -- *)

out=$(run_step "$work") || fail "step failed with verified fonts: $out"
after=$(cd "$work" && sha256sum -- * && stat -c '%n %Y %s' -- *)
[ "$before" = "$after" ] || fail "step changed verified fonts"
[ ! -e "$work/npm" ] || fail "step left a download folder behind"

# One byte of the italic face changed in place.
printf '\x5a' | dd of="$work/Poppins_600SemiBold_Italic.ttf" bs=1 seek=1000 conv=notrunc status=none
if out=$(run_step "$work"); then
    fail "step accepted a changed font: $out"
fi
echo "$out" | grep -q "Poppins_600SemiBold_Italic.ttf" || fail "message does not name the file: $out"
echo "$out" | grep -q "npm" || fail "message does not say npm is missing: $out"
# The fonts come from the package only: the repository holds none.
root=$(cd "$(dirname "$step")/../.." && pwd)
if command -v git >/dev/null && git -C "$root" rev-parse >/dev/null 2>&1; then
    committed=$(git -C "$root" ls-files '*.ttf' '*.TTF' '*.otf')
    [ -z "$committed" ] || fail "font files in the repository: $committed"
fi
echo "PASS"

#!/usr/bin/env bash
# Installs the packages, builds Release, installs the VST3 for this user and
# starts the standalone app.
set -eu
cd "$(dirname "$0")/.."

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi

$sudo apt-get update
# shellcheck disable=SC2046
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(grep -v '^#' .ci/packages)
command -v npm >/dev/null || $sudo apt-get install -y --no-install-recommends npm

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target Kettlerun_VST3 Kettlerun_Standalone

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/TH Kettlerun.vst3"
cp -r "build/Kettlerun_artefacts/Release/VST3/TH Kettlerun.vst3" "$HOME/.vst3/"

exec "build/Kettlerun_artefacts/Release/Standalone/TH Kettlerun"

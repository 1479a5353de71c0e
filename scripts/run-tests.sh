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
xvfb-run -a ctest --output-on-failure -j"$(nproc)" --timeout 300

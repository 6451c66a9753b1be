#!/usr/bin/env bash
# Sets up the machine, builds Quillora and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)" -LE display
# The display tests drive real applications over the accessibility bus: half
# as many at once, so that a loaded machine does not time their answers out.
ctest --test-dir build --output-on-failure -j "$(( ($(nproc) + 1) / 2 ))" -L display

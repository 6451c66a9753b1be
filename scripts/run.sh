#!/usr/bin/env bash
# Sets up the machine, builds Quillora and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
if [ -x build/src/app/quillora ]; then
  exec build/src/app/quillora "$@"
fi
echo "Quillora's libraries are built and tested, but the application itself is not written yet;" >&2
echo "there is nothing to start. scripts/test.sh runs what exists." >&2
exit 1

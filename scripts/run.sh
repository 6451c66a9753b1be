#!/usr/bin/env bash
# Sets up the machine, builds Quillora and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
if [ -z "${DISPLAY:-}" ]; then
  echo "Quillora needs an X11 display and none is set (DISPLAY is empty)." >&2
  echo "Run it on a virtual display instead: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
exec build/src/app/quillora "$@"

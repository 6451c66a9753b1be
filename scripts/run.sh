#!/usr/bin/env bash
# Sets up the machine, builds Quillora and starts it: on the X11 display in
# DISPLAY, or on a virtual display of its own when none is reachable.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quillora
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec build/src/app/quillora "$@"
fi
echo "run: no X11 display is reachable (DISPLAY is ${DISPLAY:-not set}); starting Quillora on a virtual display (Xvfb) of its own" >&2
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" build/src/app/quillora "$@"

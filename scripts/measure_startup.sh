#!/usr/bin/env bash
# Start-up figures of the whole Quillora process tree (the program, its web
# and network processes): the time from exec to the main window's first view
# painted, RSS, PSS and anonymous memory of each process once it has settled,
# and the CPU time and wake-ups of every thread while it idles.
# PSS shares each shared page among the processes that map it; RSS counts
# shared libraries once per process.
#
#   scripts/measure_startup.sh [runs, default 5] [seconds to settle, default 8]
#                              [seconds of idle counted, default 60]
#
# Runs the built program (build/src/app/quillora, or $QUILLORA) with a
# scratch HOME in a desktop session of its own, as a user meets it: a virtual
# display, a window manager, a session bus with toolkit accessibility on.
# Set QUILLORA_ACCESSIBILITY=off to measure it with accessibility off.
#
# The program looks for updates 20 s after it starts: the session runs in a
# network namespace of its own with only loopback, so that check never leaves
# the machine. Where no namespace can be made (not root), the idle period is
# cut to end before it.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
settle=${2:-8}
idle=${3:-60}
if [ -z "${MEASURE_STARTUP_OFFLINE:-}" ] && unshare --net true 2>/dev/null; then
  MEASURE_STARTUP_OFFLINE=1 exec unshare --net -- "$PWD/scripts/measure_startup.sh" "$@"
fi
if [ -n "${MEASURE_STARTUP_OFFLINE:-}" ]; then
  ip link set lo up 2>/dev/null || true
elif ((settle + idle > 18)); then
  idle=$((settle < 18 ? 18 - settle : 1))
  echo "measure: no network namespace of its own (needs root): idle counted over $idle s only, before the update check" >&2
fi
program=${QUILLORA:-build/src/app/quillora}
tool=${MEASURE_STARTUP:-build/tools/measure_startup}
for built in "$program" "$tool"; do
  [ -x "$built" ] || { echo "measure: $built is not built (cmake --build build --target quillora measure_startup)" >&2; exit 1; }
done

run=$(mktemp -d)
chmod 700 "$run"
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$run/display" 2>/dev/null &
xvfb=$!
until [ -s "$run/display" ]; do sleep 0.05; done
mkdir -p "$run/home"

export DISPLAY=:$(cat "$run/display") HOME="$run/home" XDG_RUNTIME_DIR="$run" program tool runs settle idle
unset NO_AT_BRIDGE
dbus-run-session -- bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.05; done
  state=true
  [ "${QUILLORA_ACCESSIBILITY:-on}" = off ] && state=false
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:$state >/dev/null
  "$tool" --runs "$runs" --settle "$settle" --idle "$idle" "$program" 2>&3
  status=$?
  kill $wm
  exit $status' 3>&2 2>"$run/session.log"

#!/usr/bin/env bash
# Memory of the whole Quillora process tree (the program, its web and
# network processes) after start: RSS and PSS of each process and the sums.
# PSS shares each shared page among the processes that map it, so its sum is
# the tree's real footprint; RSS counts shared libraries once per process.
#
#   scripts/measure_memory.sh [seconds to wait after start, default 10]
#
# Runs the built program (build/src/app/quillora, or $QUILLORA) with a
# scratch HOME on a virtual display of its own, then ends it with SIGTERM.
set -euo pipefail
cd "$(dirname "$0")/.."
settle=${1:-10}
program=${QUILLORA:-build/src/app/quillora}
[ -x "$program" ] || { echo "measure: $program is not built (cmake --build build --target quillora)" >&2; exit 1; }

run=$(mktemp -d)
chmod 700 "$run"
xvfb=
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$run/display" 2>/dev/null &
xvfb=$!
until [ -s "$run/display" ]; do sleep 0.05; done
mkdir -p "$run/home"
DISPLAY=:$(cat "$run/display") HOME="$run/home" XDG_RUNTIME_DIR="$run" NO_AT_BRIDGE=1 \
  "$program" >"$run/log" 2>&1 &
app=$!
sleep "$settle"
kill -0 "$app" 2>/dev/null || { echo "measure: the program ended early:" >&2; cat "$run/log" >&2; exit 1; }

# The program and every process below it.
tree() {
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}

total_rss=0
total_pss=0
printf '%8s %10s %10s  %s\n' pid "RSS (kB)" "PSS (kB)" process
for pid in $(tree "$app"); do
  [ -r /proc/"$pid"/smaps_rollup ] || continue
  rss=$(awk '/^Rss:/ {print $2}' /proc/"$pid"/smaps_rollup)
  pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup)
  name=$(tr '\0' ' ' </proc/"$pid"/cmdline | cut -c1-60)
  printf '%8s %10s %10s  %s\n' "$pid" "$rss" "$pss" "$name"
  total_rss=$((total_rss + rss))
  total_pss=$((total_pss + pss))
done
printf 'whole tree: RSS %d MB, PSS %d MB\n' $((total_rss / 1024)) $((total_pss / 1024))

#!/bin/bash
# Runs a program inside the session that session.sh brought up, with what an
# application of the session gets. On GNOME (as gnome-session gives it): X
# clients go to Xwayland's :0, no GTK_IM_MODULE, so GTK types through the
# Shell's own input method. On KWin: what the session's start exported.
#   WAYLAND_SESSION_DIR=DIR [WAYLAND_DESKTOP=kwin] inside.sh PROGRAM [ARGUMENTS...]
HERE=$(dirname "$(readlink -f "$0")")
. "$HERE/env.sh"
session=$(cat "$D/session.pid")
first=$(pgrep -P "$session")   # the PID namespace's first process
if [ "${WAYLAND_DESKTOP:-gnome}" = kwin ]; then
  . "$D/session.env"
else
  for f in "$XDG_CONFIG_HOME"/environment.d/*.conf; do [ -f "$f" ] && set -a && . "$f" && set +a; done
  export DISPLAY=:0 XMODIFIERS=@im=ibus QT_IM_MODULE=ibus
  auth=$(ls -t "$D"/rt/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
  [ -n "$auth" ] && export XAUTHORITY=$auth
fi
exec nsenter -t "$first" -n -m -p -- "$@"

#!/bin/bash
# Brings up a headless Wayland desktop session (one virtual monitor) in
# namespaces of its own: network (loopback only), mount (a private /tmp, so
# Xwayland takes :0 there and its lock files collide with no one) and PID (so
# that ending this process ends everything that ran in the session). Runs as
# root until it is ended.
#   WAYLAND_SESSION_DIR=DIR session.sh "[('xkb', 'us'), ('ibus', 'quillora')]"
#     GNOME Shell 43 with those input sources; up once DIR/rt/wayland-0 exists.
#   WAYLAND_SESSION_DIR=DIR WAYLAND_DESKTOP=kwin session.sh
#     KWin (KDE Plasma's compositor) with Xwayland, where the session runs
#     $HOME/.config/plasma-workspace/env/*.sh as Plasma does at login; up
#     once DIR/session.env (what those scripts exported) exists.
# inside.sh runs programs in it. As systemd's user manager does at login,
# the session's environment takes the lines of
# $HOME/.config/environment.d/*.conf.
HERE=$(dirname "$(readlink -f "$0")")
. "$HERE/env.sh"
export SOURCES=$1 HERE
mkdir -p "$D/rt" && chmod 700 "$D/rt"
rm -f "$D"/rt/.mutter-Xwaylandauth.* "$D/rt/bus" "$D/rt/sysbus" "$D"/rt/wayland-0* "$D/session.env"
if [ "${WAYLAND_DESKTOP:-gnome}" = kwin ]; then
  # KWin's binary asks for a capability a container may not grant; its copy
  # runs without. Tests type through KWin's fake-input protocol, which it
  # grants every client only with its permission checks off.
  cp /usr/bin/kwin_wayland "$D/kwin_wayland" || exit 1
  DESKTOP_START='KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 "$D/kwin_wayland" --virtual --xwayland --no-lockscreen \
      --width 1600 --height 1000 --socket wayland-0 > "$D/logs/kwin.log" 2>&1 &
    for i in $(seq 600); do [ -S /tmp/.X11-unix/X0 ] && break; sleep 0.1; done
    export DISPLAY=:0
    for f in "$XDG_CONFIG_HOME"/plasma-workspace/env/*.sh; do [ -f "$f" ] && . "$f"; done
    export -p > "$D/session.env.new" && mv "$D/session.env.new" "$D/session.env"'
else
  : "${SOURCES:?input sources}"
  # Unsafe mode lets org.gnome.Shell.Eval answer (the tests read the indicator).
  X=$XDG_DATA_HOME/gnome-shell/extensions/unsafe-mode@tests
  mkdir -p "$X"
  echo '{"uuid":"unsafe-mode@tests","name":"unsafe mode","description":"tests only","shell-version":["43"]}' > "$X/metadata.json"
  printf '%s\n' 'class Ext { enable() { global.context.unsafe_mode = true; } disable() {} }' \
    'function init() { return new Ext(); }' > "$X/extension.js"
  DESKTOP_START='gsettings set org.gnome.desktop.input-sources sources "$SOURCES"
    gsettings set org.gnome.shell enabled-extensions "[\"unsafe-mode@tests\"]"
    gsettings set org.gnome.shell disable-user-extensions false
    gsettings set org.gnome.desktop.interface toolkit-accessibility true
    gsettings set org.gnome.desktop.session idle-delay 0
    gsettings set org.gnome.desktop.screensaver lock-enabled false
    gnome-shell --wayland --headless --virtual-monitor 1600x1000 --sm-disable > "$D/logs/shell.log" 2>&1 &'
fi
export DESKTOP_START
unshare --net --mount --propagation private --pid --fork --kill-child --mount-proc bash -c '
  . "$HERE/env.sh"
  set -a
  for f in "$XDG_CONFIG_HOME"/environment.d/*.conf; do [ -f "$f" ] && . "$f"; done
  set +a
  ip link set lo up
  # the scratch folder stays visible under the private /tmp
  mount --rbind "$D" /mnt && mount -t tmpfs tmpfs /tmp && mkdir -p "$D" /tmp/.X11-unix &&
    chmod 1777 /tmp /tmp/.X11-unix && mount --move /mnt "$D"
  mount -t tmpfs tmpfs /run/systemd   # no logind: the shell uses its dummy login manager
  dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile > "$D/logs/dbus.log" 2>&1 &
  dbus-daemon --session --address="$DBUS_SYSTEM_BUS_ADDRESS" --nofork --nopidfile > "$D/logs/sysbus.log" 2>&1 &
  for i in $(seq 100); do [ -S "$D/rt/bus" ] && break; sleep 0.1; done
  eval "$DESKTOP_START"
  wait
' &
# unshare ignores SIGTERM while its child runs; its death (SIGKILL) ends the
# namespace's first process, and with it every process of the session.
echo $! > "$D/session.pid"   # the session's first process is its child
trap 'kill -KILL $(cat "$D/session.pid")' EXIT
trap exit TERM INT HUP
wait

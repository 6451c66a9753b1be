# The environment of the session's programs, sourced by session.sh and
# inside.sh. WAYLAND_SESSION_DIR: the session's scratch folder (its home,
# runtime folder and logs); WAYLAND_DESKTOP: gnome (the default) or kwin.
D=${WAYLAND_SESSION_DIR:?set WAYLAND_SESSION_DIR to a scratch folder}
mkdir -p "$D/home" "$D/logs"
export HOME=$D/home
export XDG_RUNTIME_DIR=$D/rt
export XDG_CONFIG_HOME=$D/home/.config XDG_DATA_HOME=$D/home/.local/share XDG_CACHE_HOME=$D/home/.cache
if [ "${WAYLAND_DESKTOP:-gnome}" = kwin ]; then
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE KDE_FULL_SESSION=true
else
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome GNOME_SHELL_SESSION_MODE=user
fi
export DBUS_SESSION_BUS_ADDRESS=unix:path=$D/rt/bus
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$D/rt/sysbus   # a private, empty stand-in for the system bus
export WAYLAND_DISPLAY=wayland-0
export LANG=C.UTF-8
unset DISPLAY XAUTHORITY GTK_IM_MODULE QT_IM_MODULE XMODIFIERS NO_AT_BRIDGE GDK_BACKEND

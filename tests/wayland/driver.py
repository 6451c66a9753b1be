#!/usr/bin/python3
"""Drives the Wayland session (GNOME Shell, or KWin) as a user would, for the tests: one command per line on standard input, a JSON
array, and one answer per line on standard output, JSON. Run inside the session (inside.sh).

  ["type", KEYS, MS]      presses the US keyboard's keys that type the ASCII text KEYS, MS ms per key (0: a burst)
  ["keys", COMBO, ...]    presses each combination: "super+space", "ctrl+a", "Escape", "super+shift+f"
  ["text", APP]           the text of APP's focused editable text (else its first), null when it has none
  ["set_text", APP, TEXT] replaces that text (no key is typed)
  ["role", APP]           the role of APP's focused editable text, such as "password text"
  ["selection", APP]      that text's selection (else its caret) as "START END", in characters
  ["eval", JS]            runs JS in GNOME Shell (unsafe mode): [success, result]; GNOME only
  ["place", APP, NAME]    the centre on the screen of APP's first element named NAME, [X, Y]; null when it has none
  ["click", X, Y]         moves the pointer to the screen's point (X, Y) and clicks its left button there; GNOME only

Keys and clicks go the way a keyboard's and a mouse's do (evdev codes): on GNOME through Mutter's RemoteDesktop
D-Bus API, on KWin through its fake-input Wayland protocol. The text and the places of elements are read over the
accessibility bus (AT-SPI)."""
import json
import os
import socket
import struct
import sys
import time

import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib

EVDEV = {}  # character -> (evdev code, shift)
for low, up, codes in [
        ("`1234567890-=", "~!@#$%^&*()_+", [41, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]),
        ("qwertyuiop[]\\", "QWERTYUIOP{}|", [16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 43]),
        ("asdfghjkl;'", 'ASDFGHJKL:"', [30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40]),
        ("zxcvbnm,./", "ZXCVBNM<>?", [44, 45, 46, 47, 48, 49, 50, 51, 52, 53])]:
    for a, b, code in zip(low, up, codes):
        EVDEV[a] = (code, False)
        EVDEV[b] = (code, True)
EVDEV[" "] = (57, False)
EVDEV["\n"] = (28, False)
NAMED = {"tab": 15, "backspace": 14, "return": 28, "enter": 28, "space": 57, "escape": 1, "left": 105, "right": 106,
         "up": 103, "down": 108, "home": 102, "end": 107, "delete": 111, "ctrl": 29, "shift": 42, "alt": 56,
         "super": 125}
SHIFT = 42
BUTTON_LEFT = 0x110
EDITABLE_ROLES = (Atspi.Role.TEXT, Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT, Atspi.Role.PARAGRAPH,
                  Atspi.Role.DOCUMENT_TEXT)

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(name, path, interface, method, args=None, reply=None):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 30000, None)


def shell_eval(js):
    ok, result = call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval", GLib.Variant("(s)", (js,)),
                      "(bs)")
    return [ok, result]


class Keyboard:
    """Presses keys through key(code, down)."""

    def type(self, keys, ms):
        for ch in keys:
            code, shift = EVDEV[ch]
            started = time.monotonic()
            if shift:
                self.key(SHIFT, True)
            self.key(code, True)
            if ms:
                time.sleep(0.012)
            self.key(code, False)
            if shift:
                self.key(SHIFT, False)
            time.sleep(max(0.0, ms / 1000 - (time.monotonic() - started)))

    def combo(self, spec):
        codes = [NAMED[part.lower()] if part.lower() in NAMED else EVDEV[part][0] for part in spec.split("+")]
        for code in codes:
            self.key(code, True)
        time.sleep(0.03)
        for code in reversed(codes):
            self.key(code, False)
        time.sleep(0.05)


class KwinKeyboard(Keyboard):
    """KWin's org_kde_kwin_fake_input, spoken on the session's Wayland socket."""
    KEYBOARD_KEY = 10  # the request's opcode (the protocol's version 4)

    def __init__(self):
        path = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"])
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        deadline = time.monotonic() + 120
        while True:
            try:
                self.socket.connect(path)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.last_id = 1
        registry = self.new_id()
        self.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
        for sender, opcode, payload in self.roundtrip():
            length = struct.unpack("<I", payload[4:8])[0] if sender == registry and opcode == 0 else 0
            if payload[8:8 + length] == b"org_kde_kwin_fake_input\0":
                name = struct.unpack("<I", payload[:4])[0]
                self.device = self.new_id()
                self.send(registry, 0, struct.pack("<I", name) + self.string("org_kde_kwin_fake_input") +
                          struct.pack("<II", 4, self.device))  # wl_registry.bind
                self.send(self.device, 0, self.string("tests") + self.string("typing tests"))  # authenticate
                self.roundtrip()
                return
        raise RuntimeError("KWin offers no fake input")

    def new_id(self):
        self.last_id += 1
        return self.last_id

    def send(self, target, opcode, payload=b""):
        self.socket.sendall(struct.pack("<IHH", target, opcode, 8 + len(payload)) + payload)

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def roundtrip(self):
        """The events that came until the compositor answered a wl_display.sync, as (sender, opcode, payload)."""
        done = self.new_id()
        self.send(1, 0, struct.pack("<I", done))
        buffer, events = b"", []
        while True:
            received = self.socket.recv(65536)
            if not received:
                raise ConnectionError("KWin closed the connection")
            buffer += received
            while len(buffer) >= 8:
                sender, opcode, size = struct.unpack("<IHH", buffer[:8])
                if len(buffer) < size:
                    break
                events.append((sender, opcode, buffer[8:size]))
                buffer = buffer[size:]
                if sender == done:
                    return events

    def key(self, code, down):
        self.send(self.device, self.KEYBOARD_KEY, struct.pack("<II", code, 1 if down else 0))
        self.roundtrip()

    def close(self):
        self.socket.close()


class MutterKeyboard(Keyboard):
    SESSION = "org.gnome.Mutter.RemoteDesktop.Session"

    def __init__(self):
        self.path = call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                         "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)")[0]
        self.session("Start")
        # A new virtual keyboard loses its first key: a lone Shift first.
        time.sleep(0.2)
        self.key(SHIFT, True)
        self.key(SHIFT, False)
        time.sleep(0.2)

    def session(self, method, args=None):
        call("org.gnome.Mutter.RemoteDesktop", self.path, self.SESSION, method, args)

    def key(self, code, down):
        self.session("NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, down)))

    def close(self):
        self.session("Stop")

    def click(self, x, y):
        """Relative motions need no screen cast, unlike absolute ones: each moves by what the Shell says is left.
        A corner is no known start: GNOME's hot corner there opens the overview."""
        for _ in range(20):
            ok, at = shell_eval("global.get_pointer().slice(0, 2)")
            left = [x - json.loads(at)[0], y - json.loads(at)[1]] if ok else [0, 0]
            if ok and left == [0, 0]:
                break
            self.session("NotifyPointerMotionRelative", GLib.Variant("(dd)", (float(left[0]), float(left[1]))))
            time.sleep(0.05)
        else:
            raise RuntimeError("the pointer did not reach %d, %d" % (x, y))
        for down in (True, False):
            self.session("NotifyPointerButton", GLib.Variant("(ib)", (BUTTON_LEFT, down)))
            time.sleep(0.03)


def elements(app_name, wanted):
    """The elements of the applications named so for which wanted(element) holds, in the trees' order."""
    found = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            if wanted(node):
                found.append(node)
            children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
        except GLib.Error:
            return
        for child in children:
            walk(child, depth + 1)

    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app_name.lower() in (app.get_name() or "").lower():
                walk(app, 0)
        except GLib.Error:
            pass
    return found


def has_state(node, state):
    try:
        return node.get_state_set().contains(state)
    except GLib.Error:
        return False


def editable_texts(app_name):
    """The editable texts of the applications named so, the focused first."""
    texts = elements(app_name, lambda node: node.get_role() in EDITABLE_ROLES and
                     has_state(node, Atspi.StateType.EDITABLE))
    return sorted(texts, key=lambda node: not has_state(node, Atspi.StateType.FOCUSED))


KNOWN = {}  # application name -> its focused editable text when last looked for


def focused_text(app_name):
    """Walking an application's whole tree takes a while: the last text found is asked first."""
    node = KNOWN.get(app_name)
    try:
        if node is not None and node.get_state_set().contains(Atspi.StateType.FOCUSED):
            return node
    except GLib.Error:
        pass
    texts = editable_texts(app_name)
    KNOWN[app_name] = texts[0] if texts else None
    return KNOWN[app_name]


def answer(command, keyboard):
    name, args = command[0], command[1:]
    if name == "type":
        keyboard.type(args[0], args[1])
        return True
    if name == "keys":
        for spec in args:
            keyboard.combo(spec)
        return True
    if name == "eval":
        return shell_eval(args[0])
    if name == "click":
        keyboard.click(args[0], args[1])
        return True
    if name == "place":
        named = elements(args[0], lambda node: node.get_name() == args[1])
        if not named:
            return None
        box = Atspi.Component.get_extents(named[0], Atspi.CoordType.SCREEN)
        return [box.x + box.width // 2, box.y + box.height // 2]
    node = focused_text(args[0])
    if node is None:
        return None
    if name == "text":
        return Atspi.Text.get_text(node, 0, -1)
    if name == "set_text":
        return Atspi.EditableText.set_text_contents(node, args[1])
    if name == "role":
        return node.get_role_name()
    if name == "selection":
        if Atspi.Text.get_n_selections(node) > 0:
            span = Atspi.Text.get_selection(node, 0)
            return "%d %d" % (span.start_offset, span.end_offset)
        caret = Atspi.Text.get_caret_offset(node)
        return "%d %d" % (caret, caret)
    raise ValueError("unknown command " + name)


def wait_for_shell():
    """The Wayland socket comes before the Shell's services: a loaded machine takes a while."""
    deadline = time.monotonic() + 120
    for name in ("org.gnome.Shell", "org.gnome.Mutter.RemoteDesktop"):
        while not call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                       GLib.Variant("(s)", (name,)), "(b)")[0]:
            if time.monotonic() > deadline:
                raise TimeoutError(name + " did not come")
            time.sleep(0.1)


def main():
    if os.environ.get("XDG_CURRENT_DESKTOP") == "KDE":
        keyboard = KwinKeyboard()
    else:
        wait_for_shell()
        keyboard = MutterKeyboard()
    print(json.dumps("ready"), flush=True)
    for line in sys.stdin:
        try:
            reply = answer(json.loads(line), keyboard)
        except Exception as error:  # the test reads the failure as the answer
            reply = {"error": str(error)}
        print(json.dumps(reply, ensure_ascii=False), flush=True)
    keyboard.close()


if __name__ == "__main__":
    main()

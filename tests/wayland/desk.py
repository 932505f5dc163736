#!/usr/bin/python3
"""The other programs of a Wayland desktop, as far as the tests need them: a
launcher, and a notification daemon. Both get activation tokens from the
compositor the way real ones do, with the serial of a key the user pressed
in their own window, so that the compositor honours the tokens.

Usage: desk.py launcher TITLE
       desk.py notifications

The launcher shows a window titled TITLE; the first key pressed in it gets a
token, printed as "token TOKEN". The notification daemon owns
org.freedesktop.Notifications on the session bus and shows each notification
as a window titled with its summary ("notify ID SUMMARY" on standard
output); a key pressed in that window is a click on the notification: it
gets a token, sends ActivationToken and then ActionInvoked for the "default"
action ("invoked ID TOKEN"). Windows stay until the program ends, so that
the focus can only leave them for a window that asked for it. Either ends
when its standard input closes.
"""
import sys

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""

windows = []


def say(*words):
    print(*words, flush=True)


def token():
    """A token from the compositor for the window that has the keyboard."""
    context = Gdk.Display.get_default().get_app_launch_context()
    info = Gio.AppInfo.create_from_commandline("true", "desk", Gio.AppInfoCreateFlags.NONE)
    return context.get_startup_notify_id(info, [])


def window(title, on_key):
    shown = Gtk.Window(title=title)
    shown.set_default_size(360, 120)
    shown.set_child(Gtk.Label(label=title))
    keys = Gtk.EventControllerKey(propagation_phase=Gtk.PropagationPhase.CAPTURE)
    keys.connect("key-pressed", lambda *_: on_key() or True)
    shown.add_controller(keys)
    shown.present()
    windows.append(shown)


def launcher(title):
    pressed = []

    def on_key():
        if not pressed:
            pressed.append(True)
            say("token", token())

    window(title, on_key)


def notifications():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    counter = [0]

    def clicked(number):
        issued = token()
        for name, value in (("ActivationToken", issued), ("ActionInvoked", "default")):
            bus.emit_signal(None, NOTIFICATIONS_PATH, NOTIFICATIONS, name,
                            GLib.Variant("(us)", (number, value)))
        say("invoked", number, issued)

    def call(connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("desk", "tests", "1", "1.2")))
        elif method == "CloseNotification":
            invocation.return_value(None)
        else:
            counter[0] += 1
            number = counter[0]
            summary = parameters.unpack()[3]
            say("notify", number, summary)
            window(summary, lambda: clicked(number))
            invocation.return_value(GLib.Variant("(u)", (number,)))

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object(NOTIFICATIONS_PATH, node.interfaces[0], call, None, None)
    Gio.bus_own_name_on_connection(bus, NOTIFICATIONS, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: say("owned"), None)


def main():
    Gtk.init()
    loop = GLib.MainLoop()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      lambda channel, condition: loop.quit())
    if sys.argv[1:2] == ["launcher"] and len(sys.argv) == 3:
        launcher(sys.argv[2])
    elif sys.argv[1:] == ["notifications"]:
        notifications()
    else:
        sys.exit(__doc__)
    loop.run()


if __name__ == "__main__":
    main()

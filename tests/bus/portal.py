#!/usr/bin/python3
"""A stand-in for the desktop portal (org.freedesktop.portal.Desktop) on the
session bus.

Usage: portal.py [--record FILE] [--color-scheme N] [--hang]

It owns the portal's name and serves the settings portal's color-scheme
(Read, ReadAll), the inhibit portal's version and the proxy resolver
(Lookup: every address direct), writing one line per call and per property
read to FILE. With --hang it owns the name and then answers nothing at all,
as a portal stuck on its backends does. It prints "ready" once it owns the name.
"""
import argparse
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACES = """<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <method name="ReadAll"><arg type="as" direction="in"/>
      <arg type="a{sa{sv}}" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Inhibit">
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup"><arg type="s" direction="in"/><arg type="as" direction="out"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record")
    parser.add_argument("--color-scheme", type=int, default=0)
    parser.add_argument("--hang", action="store_true")
    args = parser.parse_args()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    record = open(args.record, "a", buffering=1) if args.record else None
    scheme = GLib.Variant("u", args.color_scheme)

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if record:
            record.write("%s.%s %s\n" % (interface, method, parameters.unpack()))
        if method == "Lookup":
            # Every address is reached directly.
            invocation.return_value(GLib.Variant("(as)", (["direct://"],)))
        elif method == "Read":
            if tuple(parameters.unpack()) == ("org.freedesktop.appearance", "color-scheme"):
                # Portals wrap the value in a second variant.
                invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", scheme),)))
            else:
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                             "no such setting")
        else:
            invocation.return_value(GLib.Variant(
                "(a{sa{sv}})", ({"org.freedesktop.appearance": {"color-scheme": scheme}},)))

    def on_property(connection, sender, path, interface, name):
        if record:
            record.write("%s.%s read\n" % (interface, name))
        return GLib.Variant("u", 1)

    if args.hang:
        # Every call is dropped on arrival, before GLib could answer any
        # (org.freedesktop.DBus.Peer, unknown interfaces): nothing answers.
        bus.add_filter(lambda connection, message, incoming: None if incoming and
                       message.get_message_type() == Gio.DBusMessageType.METHOD_CALL
                       else message)
    for interface in Gio.DBusNodeInfo.new_for_xml(INTERFACES).interfaces:
        bus.register_object(PATH, interface, on_call, on_property, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (NAME, 4)), None,
                          Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit("%s is already owned" % NAME)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A StatusNotifierItem tray's side of the protocol, for the Wayland test: reads what the tray
reads from the program's item over the session bus and clicks as the tray does.

  sni_client.py items                  the items registered with the watcher, one a line
  sni_client.py colour ITEM            the background of the item's largest image: aqua, lime,
                                       red or other(R G B)
  sni_client.py property ITEM NAME     one property of the item (ItemIsMenu, Menu, ...)
  sni_client.py layout ITEM            the menu's items in order, one a line: "-" for a
                                       separator, else the label, then " [x]" or " [ ]" for a
                                       check item
  sni_client.py click ITEM LABEL       sends the menu item of that label the "clicked" event

ITEM is a watcher entry, "SERVICE/PATH" or "SERVICE".
"""
import re
import sys

import dbus

ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"


def item_object(bus, item):
    service, _, path = item.partition("/")
    return bus.get_object(service, "/" + path if path else "/StatusNotifierItem")


def item_property(bus, item, name):
    return item_object(bus, item).Get(ITEM_INTERFACE, name,
                                      dbus_interface="org.freedesktop.DBus.Properties")


def colour(bus, item):
    images = item_property(bus, item, "IconPixmap")
    if not images:
        return "none"
    width, height, pixels = max(images, key=lambda image: int(image[0]))
    width, height = int(width), int(height)
    # Where the tray tests read the XEmbed icon: left of the text, above the frame.
    x, y = width * 5 // 16, height * 14 // 16
    offset = (y * width + x) * 4
    _, r, g, b = (int(v) for v in pixels[offset:offset + 4])  # ARGB, network byte order
    return {(0, 255, 255): "aqua", (0, 255, 0): "lime", (255, 0, 0): "red"}.get(
        (r, g, b), "other(%d %d %d)" % (r, g, b))


def menu(bus, item):
    service = item.partition("/")[0]
    path = item_property(bus, item, "Menu")
    return dbus.Interface(bus.get_object(service, path), MENU_INTERFACE)


def entries(bus, item):
    _, (_, _, children) = menu(bus, item).GetLayout(0, -1, dbus.Array([], signature="s"))
    for child in children:
        child_id, properties, _ = child
        yield int(child_id), properties


def describe(properties):
    if properties.get("type") == "separator":
        return "-"
    text = str(properties.get("label", ""))
    if properties.get("toggle-type") == "checkmark":
        text += " [x]" if int(properties.get("toggle-state", 0)) == 1 else " [ ]"
    return text


def main(argv):
    bus = dbus.SessionBus()
    command = argv[1] if len(argv) > 1 else ""
    if command == "items":
        watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
        for entry in watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                                 dbus_interface="org.freedesktop.DBus.Properties"):
            print(entry)
    elif command == "colour" and len(argv) == 3:
        print(colour(bus, argv[2]))
    elif command == "property" and len(argv) == 4:
        print(item_property(bus, argv[2], argv[3]))
    elif command == "layout" and len(argv) == 3:
        for _, properties in entries(bus, argv[2]):
            if properties.get("visible", True):
                print(describe(properties))
    elif command == "click" and len(argv) == 4:
        for child_id, properties in entries(bus, argv[2]):
            if re.sub(r"_(.)", r"\1", str(properties.get("label", ""))) == argv[3]:
                menu(bus, argv[2]).Event(child_id, "clicked", dbus.Int32(0, variant_level=1),
                                         dbus.UInt32(0))
                return 0
        print("no menu item %r" % argv[3], file=sys.stderr)
        return 1
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

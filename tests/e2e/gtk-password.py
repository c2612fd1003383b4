#!/usr/bin/python3
# A GTK 3 window with one password entry for the end-to-end tests.
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="Parlo GTK password")
entry = Gtk.Entry()
entry.set_visibility(False)
entry.set_text("hunter2 secret")
window.add(entry)
window.set_default_size(400, 60)
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()
Gtk.main()

#!/usr/bin/python3
# A GTK 3 window with one entry for the end-to-end tests.
#   gtk-entry.py [--password] [--text T] [--max-length N] [--digits-only] [--slow-word W]
#                [--second-text T]
# --second-text adds a plain entry with that text below the first one (which keeps the
# focus); entries then keep their selection when the focus moves between them.
# --digits-only refuses any insertion but digits, after the first text is in (as an
# input mask does); --slow-word makes an insertion that contains the word take 2.5 s,
# longer than a caller waits (libatspi may wait twice its 1 s time-out).
import argparse
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--password", action="store_true")
parser.add_argument("--text", default="hunter2 secret")
parser.add_argument("--max-length", type=int, default=0)
parser.add_argument("--digits-only", action="store_true")
parser.add_argument("--slow-word")
parser.add_argument("--second-text")
args = parser.parse_args()

window = Gtk.Window(title="Parlo GTK entry")
entry = Gtk.Entry()
entry.set_visibility(not args.password)
entry.set_max_length(args.max_length)
entry.set_text(args.text)


def on_insert(editable, text, length, position):
    if args.slow_word and args.slow_word in text:
        time.sleep(2.5)
    if args.digits_only and not text.isdigit():
        editable.stop_emission_by_name("insert-text")


entry.connect("insert-text", on_insert)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
box.pack_start(entry, False, False, 0)
if args.second_text is not None:
    # Otherwise the entry that gains the focus selects all and the other one drops its selection.
    Gtk.Settings.get_default().set_property("gtk-entry-select-on-focus", False)
    second = Gtk.Entry()
    second.set_text(args.second_text)
    box.pack_start(second, False, False, 0)
window.add(box)
window.set_default_size(400, 60)
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()
Gtk.main()

#!/usr/bin/python3
# A GTK 3 window with one entry for the end-to-end tests.
#   gtk-entry.py [--password] [--text T] [--max-length N] [--digits-only] [--slow-word W]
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
window.add(entry)
window.set_default_size(400, 60)
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()
Gtk.main()

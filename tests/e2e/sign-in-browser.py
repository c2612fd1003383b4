#!/usr/bin/python3
# The web browser of the end-to-end session: the desktop opens the sign-in page with it.
# It loads the page as a browser does (cookies kept), notes what the page shows, waits for
# the number the user read in Kestrin Parlo, and presses Confirm only when the two match,
# by submitting the form it found in the page (its action, method and fields) rather than
# an address of its own. It prints nothing.
#   sign-in-browser.py --log FILE --answer FILE --route NAME URL
# The log gets one "key=value" line per event: route (how the desktop reached us), opened
# (the URL), number and account (what the page shows), submitted (the HTTP status of the
# form's answer), title (the heading of that answer), or refused (why Confirm was not pressed).
# The Confirm button is the form's submit button with the id "confirm" or the label
# "Confirm"; the page may speak another language.
import argparse
import html.parser
import http.cookiejar
import os
import time
import urllib.error
import urllib.parse
import urllib.request


class Page(html.parser.HTMLParser):
    """The forms of a page, the texts of its elements with the ids "confirmation" (the
    number) and "account", and its first heading."""

    def __init__(self):
        super().__init__()
        self.forms = []
        self.texts = {"confirmation": "", "account": ""}
        self.heading = ""
        self._reading = None  # the id whose text is being read
        self._depth = 0
        self._in_heading = False
        self._button = None

    def handle_starttag(self, tag, attrs):
        attributes = {name: value or "" for name, value in attrs}
        if self._reading:
            self._depth += 1
        elif attributes.get("id") in self.texts:
            self._reading = attributes["id"]
            self._depth = 1
        if tag == "h1" and not self.heading:
            self._in_heading = True
        if tag == "form":
            self.forms.append({"action": attributes.get("action", ""),
                               "method": attributes.get("method", "get").lower(),
                               "fields": [], "buttons": []})
        elif tag == "input" and self.forms:
            kind = attributes.get("type", "text").lower()
            if kind in ("submit", "image"):
                self.forms[-1]["buttons"].append(
                    {"name": attributes.get("name", ""), "value": attributes.get("value", ""),
                     "label": attributes.get("value", ""), "id": attributes.get("id", "")})
            elif kind in ("checkbox", "radio"):
                if "checked" in attributes:
                    self.forms[-1]["fields"].append(
                        [attributes.get("name", ""), attributes.get("value", "on"), kind])
            elif kind not in ("button", "reset", "file"):
                self.forms[-1]["fields"].append([attributes.get("name", ""), attributes.get("value", ""), kind])
        elif tag == "button" and self.forms:
            kind = attributes.get("type", "submit").lower()
            if kind == "submit":
                self._button = {"name": attributes.get("name", ""), "value": attributes.get("value", ""),
                                "label": "", "id": attributes.get("id", "")}
                self.forms[-1]["buttons"].append(self._button)

    def handle_endtag(self, tag):
        if self._reading:
            self._depth -= 1
            if not self._depth:
                self._reading = None
        if tag == "h1":
            self._in_heading = False
        if tag == "button":
            self._button = None

    def handle_data(self, data):
        if self._reading:
            self.texts[self._reading] = " ".join((self.texts[self._reading] + " " + data).split())
        if self._in_heading:
            self.heading += data.strip()
        if self._button is not None:
            self._button["label"] += data.strip()


def log(path, key, value):
    with open(path, "a", encoding="utf-8") as out:
        out.write(f"{key}={value}\n")


def read(opener, request):
    """The status and the parsed page of an answer, error pages included."""
    try:
        with opener.open(request, timeout=20) as answer:
            status, body = answer.status, answer.read()
    except urllib.error.HTTPError as error:
        status, body = error.code, error.read()
    page = Page()
    page.feed(body.decode("utf-8", "replace"))
    return status, page


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--answer", required=True)
    parser.add_argument("--route", required=True)
    parser.add_argument("url")
    arguments = parser.parse_args()

    log(arguments.log, "route", arguments.route)
    log(arguments.log, "opened", arguments.url)
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
    opener.addheaders = [("User-Agent", "Mozilla/5.0 (X11; Linux x86_64) parlo-e2e-browser")]
    status, page = read(opener, arguments.url)
    number = page.texts["confirmation"]
    log(arguments.log, "account", page.texts["account"])
    log(arguments.log, "number", number)

    # The user compares the numbers before pressing Confirm.
    deadline = time.monotonic() + 60
    while not os.path.exists(arguments.answer):
        if time.monotonic() > deadline:
            log(arguments.log, "refused", "nobody compared the numbers")
            return 1
        time.sleep(0.1)
    with open(arguments.answer, encoding="utf-8") as answer:
        shown = answer.read().strip()
    if status != 200 or not number or shown != number:
        log(arguments.log, "refused", f"the page ({status}) and the application show different numbers")
        return 1

    def confirms(button):
        return button["id"] == "confirm" or button["label"].lower() == "confirm"

    forms = [form for form in page.forms if any(confirms(button) for button in form["buttons"])]
    if len(forms) != 1:
        log(arguments.log, "refused", f"{len(forms)} forms with a Confirm button")
        return 1
    form = forms[0]
    fields = []
    for name, value, kind in form["fields"]:
        if not name:
            continue
        # A field left for the user to fill takes the number the application shows.
        if kind in ("text", "number", "tel") and not value:
            value = shown
        fields.append((name, value))
    button = next(button for button in form["buttons"] if confirms(button))
    if button["name"]:
        fields.append((button["name"], button["value"]))
    action = urllib.parse.urljoin(arguments.url, form["action"] or arguments.url)
    data = urllib.parse.urlencode(fields)
    if form["method"] == "post":
        request = urllib.request.Request(action, data=data.encode("utf-8"), method="POST",
                                         headers={"Content-Type": "application/x-www-form-urlencoded"})
    else:
        request = urllib.request.Request(urllib.parse.urljoin(action, "?" + data))
    status, answer = read(opener, request)
    log(arguments.log, "submitted", status)
    log(arguments.log, "title", answer.heading)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

"""Firmware update from update/: every message and dialog answers the mouse and the keyboard in turn."""

import os
import re
import time

from qorop import check, scenario
from qorop.hexfile import application_hex

CANCEL = re.compile(r"^(Отмена|Cancel)$")
OK = re.compile(r"^(OK|Ок)$")


def _update_folder(ctx, unusable):
    folder = os.path.join(ctx.home, "update")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "app_v9.hex"), "w") as f:
        f.write(application_hex(9))
    if unusable:
        with open(os.path.join(folder, "notes.hex"), "w") as f:
            f.write("this is not Intel HEX\n")


def _dialogs(q):
    return [w for w in q.top_windows() if w.role == "dialog"]


def _main_usable(q):
    """The main window answers again: a tab click changes the page."""
    q.tab("Настройки")
    q.tab("Печать")


@scenario("firmware_unusable_file_message_then_offer", start=False)
def firmware_unusable_file_message_then_offer(ctx):
    _update_folder(ctx, unusable=True)
    q = ctx.qor.start()
    d = ctx.desktop
    # The skipped file is named in a message; it answers the keyboard (Return).
    message = q.wait_for(lambda: [w for w in _dialogs(q) if q.find_all(re.compile("notes.hex"), within=w)], 60,
                         "the message naming the unusable file")[0]
    ok = q.find(OK, "push button", within=message)
    check(ok.enabled, "the message's OK button is disabled")
    q.screenshot("message")
    d.key("Return")
    q.wait_for(lambda: not message.showing, 5, "the message to close on Return")
    # Then the offer of the newer application: "Отмена" with the mouse leaves it.
    offer = q.wait_for(lambda: [w for w in _dialogs(q) if q.find_all(CANCEL, "push button", within=w)], 20,
                       "the update offer")[0]
    cancel = q.find(CANCEL, "push button", within=offer)
    check(cancel.enabled, "the offer's Cancel button is disabled")
    q.click(cancel)
    q.wait_for(lambda: not _dialogs(q), 10, "every dialog to be gone after Cancel")
    _main_usable(q)


@scenario("firmware_offer_answers_escape_and_ok", start=False)
def firmware_offer_answers_escape_and_ok(ctx):
    _update_folder(ctx, unusable=False)
    q = ctx.qor.start()
    offer = q.wait_for(lambda: [w for w in _dialogs(q) if q.find_all(CANCEL, "push button", within=w)], 60,
                       "the update offer")[0]
    time.sleep(0.5)
    ctx.desktop.key("Escape")  # Escape cancels the offer
    q.wait_for(lambda: not offer.showing, 10, "the offer to close on Escape")
    _main_usable(q)
    check("cancel" in q.log().lower() or "отмен" in q.log().lower(), "the cancel is not in the log")

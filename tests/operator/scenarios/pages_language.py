"""The settings page "Общие": the language combo to English and back; the captions follow, the window fits."""

import re
import time

from qorop import check, scenario
from qorop.checks import window_fits, window_parts

RUSSIAN = ("Печать", "Настройки", "Зрение", "1. Импорт слоев", "Проект")
ENGLISH = ("Print", "Settings", "Vision", "1. Import layers", "Project")


def choose(q, combo, item):
    """Opens a combo box with a click and clicks one of its items in the list that drops down."""
    q.click(combo)
    entry = q.wait_for(lambda: [i for i in q.find_all(item) if i.role in ("list item", "menu item") and i.placed()],
                       10, f"the item {item!r} in the open list")[0]
    # The drop-down list is a window of its own over the page: click where the item shows.
    q.desktop.click_at(*q.visible_centre(entry))
    time.sleep(0.3)


def tab_captions(q):
    return {t.name for t in q.find_all(role="page tab") if t.placed()}


def switch_language(q, to, captions, settings_tab, general_tab, label):
    q.tab(settings_tab)
    q.tab(general_tab)
    combo = q.find(re.compile(r"^(RUS|ENG) - "), "combo box")
    choose(q, combo, to)
    q.wait_for(lambda: to.search(combo.name), 10, f"the language combo to show {to!r}")
    q.wait_for(lambda: {captions[0], captions[1], captions[2]} <= tab_captions(q), 10,
               f"the main tabs to read {captions[:3]}")
    check(q.find_all(label, "label"), f"the page shows no label {label!r}")
    q.tab(captions[0])
    q.wait_for(lambda: {captions[3], captions[4]} <= tab_captions(q), 10, f"the print steps to read {captions[3:]}")


def fits_on(q, pages, what):
    parts = window_parts(q)
    for page in pages:
        q.tab(page)
        window_fits(q, f"{what}, page {page}", parts)


@scenario("pages_language_switch")
def pages_language_switch(ctx):
    q = ctx.qor
    check({"Печать", "Настройки", "Зрение"} <= tab_captions(q), f"the tabs read {tab_captions(q)}")
    switch_language(q, re.compile("^ENG - "), ENGLISH, "Настройки", "Общие", "Language:")
    q.screenshot("english")
    left = set(RUSSIAN) & tab_captions(q)
    check(not left, f"Russian captions are left: {left}")
    fits_on(q, ENGLISH[3:], "English")
    # The settings pages hold the longest captions.
    q.tab("Settings")
    pages = [t.name for t in q.find_all(role="page tab") if t.placed() and t.name not in ENGLISH + ("About",)]
    check(len(pages) >= 5, f"only the settings pages {pages} were found")
    fits_on(q, pages, "English, settings")
    switch_language(q, re.compile("^RUS - "), RUSSIAN, "Settings", "General", "Язык:")
    q.screenshot("russian")
    left = set(ENGLISH) & tab_captions(q)
    check(not left, f"English captions are left: {left}")
    fits_on(q, RUSSIAN[3:], "back in Russian")

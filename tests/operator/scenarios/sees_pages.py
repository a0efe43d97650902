"""Pages that must say what they show: the exposure preview's state, the neural detector's state, the pin
names of "Порты" with the light rows, and the Gerber and Excellon open dialogs listing the CAD files."""

import os
import re
import time

from qorop import check, scenario
from qorop.checks import camera_switch
from scenarios.sees_lang import both, pick, start_in, wait_controller


# ---- the exposure preview ----

def _exposure_says_why(ctx, lang):
    q = start_in(ctx, lang, ["--start-video", "Emulated camera"])
    switch = camera_switch(q)
    q.wait_for(lambda: switch.checked, 30, "the video to start")
    q.click_named(both("Показать экспозицию", "Show exposure"), "check box")
    q.find(both("Нет образа печати: экспозиция не показана", "No print image: no exposure shown"), "label",
           timeout=15)


@scenario("sees_exposure_says_why_nothing_ru", start=False)
def sees_exposure_says_why_nothing_ru(ctx):
    _exposure_says_why(ctx, "ru")


@scenario("sees_exposure_says_why_nothing_en", start=False)
def sees_exposure_says_why_nothing_en(ctx):
    _exposure_says_why(ctx, "en")


# ---- the neural page ----

_MODEL_STATE = re.compile(r"^(Файл не найден\.|File not found\.|Файл модели не найден: .+|Model file not found: .+"
                          r"|STUB: .+)$")
_HOUGH = re.compile(r"Отверстие \(Хаф\)|Hough Hole Found|Hough: no hole")


def _neural_page_speaks(ctx, lang):
    q = start_in(ctx, lang, ["--start-video", "Emulated camera"])
    switch = camera_switch(q)
    q.wait_for(lambda: switch.checked, 30, "the video to start")
    wait_controller(q)
    q.tab(pick(lang, "Зрение", "Vision"))
    q.tab(pick(lang, "Поиск отверстий", "Hole detection"))
    centre = both("Авто центр", "Auto Center")
    q.click_named(centre, "push button")
    time.sleep(1.0)
    q.tab(pick(lang, "Нейроная сеть", "Neural network"))
    q.find(_MODEL_STATE, "label", timeout=10)
    q.click_named(centre, "push button")
    q.find(re.compile(r"^(Отверстие \(ИИ\) не найдено|AI: no hole found)"), "label", timeout=10)
    stale = [n.name for n in q.find_all(_HOUGH, "label")]
    check(not stale, f"the Hough result stays in the status after the neural search: {stale}")


@scenario("sees_neural_page_speaks_ru", start=False)
def sees_neural_page_speaks_ru(ctx):
    _neural_page_speaks(ctx, "ru")


@scenario("sees_neural_page_speaks_en", start=False)
def sees_neural_page_speaks_en(ctx):
    _neural_page_speaks(ctx, "en")


# ---- "Порты" and the light rows ----

def _ports_and_lights(ctx, lang):
    with open(os.path.join(ctx.home, "settings_port.ini"), "w", encoding="utf-8") as f:
        f.write("[setting]\nAutoProfile=0\n[Profiles]\nCount=1\n0=Bench\nCurrentProfile=Bench\n"
                "[Bench]\nLed1Port=1\nLed1Pin=3\nLed2Port=2\nLed2Pin=4\n")
    q = start_in(ctx, lang)
    q.tab(pick(lang, "Настройки", "Settings"))
    q.tab(pick(lang, "Порты", "Ports"))
    names = [c.name for c in q.find_all(role="combo box")]
    for item in ("Disabled", "GPIOA", "GPIOB", "Push-Pull", "No pull"):
        check(item in names, f"no pin combo shows {item!r} on the page; the combos show {sorted(set(names))}")
    q.tab(pick(lang, "Навигация", "Navigation"))
    rows = [q.find(both(f"Подсветка {i}:", f"Light {i}:"), "check box") for i in (1, 2)]
    (_, y1, _, h1), (_, y2, _, h2) = rows[0].extents(), rows[1].extents()
    check(h1 >= 16 and h2 >= 16, f"the light rows are squeezed: {h1} and {h2} px high")
    check(y2 >= y1 + h1, f"the light rows overlap: row 1 at {y1} ({h1} px), row 2 at {y2}")


@scenario("sees_ports_named_and_lights_full_ru", start=False)
def sees_ports_named_and_lights_full_ru(ctx):
    _ports_and_lights(ctx, "ru")


@scenario("sees_ports_named_and_lights_full_en", start=False)
def sees_ports_named_and_lights_full_en(ctx):
    _ports_and_lights(ctx, "en")


# ---- the open dialogs list the CAD programs' files ----

_FILES = {"Gerber": ("board.cmp", "board.sol", "board.plc", "board.stc", "board.pho", "board.g2"),
          "Excellon": ("board.drd",)}


def _dialogs_list_cad_files(ctx, lang):
    folder = os.path.join(ctx.work, "boards")
    os.makedirs(folder)
    for names in _FILES.values():
        for n in names:
            with open(os.path.join(folder, n), "w") as f:
                f.write("G04 empty*\nM02*\n")
    q, d = start_in(ctx, lang), ctx.desktop
    q.tab(pick(lang, "Печать", "Print"))
    q.tab(pick(lang, "1. Импорт слоев", "1. Import layers"))
    for kind, names in _FILES.items():
        q.click_named(both(f"Импорт {kind}", f"{kind} Import"), "push button")
        dialog = q.wait_for(lambda: [w for w in q.top_windows() if w.role == "dialog"], 15, "the open dialog")[0]
        time.sleep(0.5)
        d.type(folder + "/")
        d.key("Return")
        time.sleep(1.0)
        shown = {n.name for n in q.find_all(within=dialog) if n.name.startswith("board.")}
        missing = [n for n in names if n not in shown]
        q.screenshot(f"dialog-{kind}")
        for _ in range(3):  # the name field's completer list takes the first Escape
            if not [w for w in q.top_windows() if w.role == "dialog"]:
                break
            d.key("Escape")
            time.sleep(0.5)
        q.wait_for(lambda: not [w for w in q.top_windows() if w.role == "dialog"], 10, "the dialog to close")
        check(not missing, f"the {kind} dialog hides {missing} (it lists {sorted(shown)})")


@scenario("sees_dialogs_list_cad_files_ru", start=False)
def sees_dialogs_list_cad_files_ru(ctx):
    _dialogs_list_cad_files(ctx, "ru")


@scenario("sees_dialogs_list_cad_files_en", start=False)
def sees_dialogs_list_cad_files_en(ctx):
    _dialogs_list_cad_files(ctx, "en")

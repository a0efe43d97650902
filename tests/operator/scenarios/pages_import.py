"""The import page: a Gerber copper layer, an Excellon drill file and a picture through the page's buttons
and Qt's file dialog, at 2400 DPI; a broken file is refused with a message and loses nothing."""

import os
import re
import subprocess

from qorop import check, scenario
from qorop.dialogs import choose_file, close_message, message_text, wait_dialog, wait_message
from qorop.operator import field_beside

BOARD = ("gerber", "boards", "usbvil")


def layer_names(q):
    """The names in the layer list, top first."""
    lists = [l for l in q.find_all(role="list") if l.placed()]
    check(lists, "the import page shows no layer list")
    return [i.name for i in lists[0].children() if i.name]


def make_picture(ctx, name, drawing, size="300x200"):
    """A small black-on-white picture in the scenario's work folder."""
    path = os.path.join(ctx.work, name)
    subprocess.run(["convert", "-size", size, "xc:white", "-fill", "black", "-draw", drawing, path], check=True)
    return path


def import_file(q, button, title, path, done, excellon_options=False):
    q.click_named(button, "push button")
    choose_file(q, title, path)
    if excellon_options:
        options = wait_dialog(q, re.compile(r"^(Экспорт Excellon|Excellon Export)"))
        q.click(q.find("OK", "push button", within=options))
    window = wait_message(q, done, timeout=90)
    text = message_text(window)
    q.screenshot("message-" + os.path.basename(path).replace(" ", "_"))
    close_message(q, window)
    return text


@scenario("pages_import_layers_at_2400_dpi")
def pages_import_layers_at_2400_dpi(ctx):
    q = ctx.qor
    board = os.path.join(ctx.fixtures, *BOARD)
    copper = os.path.join(board, "pic18f14k50.gtl")
    drill = os.path.join(board, "pic18f14k50.txt")
    check(os.path.exists(copper) and os.path.exists(drill), f"the fixture board is missing under {board}")
    picture = make_picture(ctx, "logo.png", "circle 150,100 150,160")
    broken = os.path.join(ctx.work, "broken.png")
    with open(broken, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n this is no picture")
    broken_gerber = os.path.join(ctx.work, "broken.gtl")
    with open(broken_gerber, "w") as f:
        f.write("%FSLAX24Y24*%\n%MOIN*%\nthis is no Gerber\n%ADD10C,oops*%\nD10*\nX1Y1D77*\n")

    q.tab("Печать")
    q.tab("1. Импорт слоев")
    dpi = field_beside(q, "DPI:")
    q.type_into(dpi, "2400")
    ctx.desktop.key("Tab")
    check(dpi.text() == "2400", f"the DPI field holds {dpi.text()!r}")

    said = import_file(q, "Импорт Gerber", re.compile(r"Gerber"), copper, r"Gerber.*успешно")
    check(re.search(r"2400 DPI", said), f"the Gerber import did not run at 2400 DPI: {said!r}")
    check(layer_names(q) == ["pic18f14k50.gtl"], f"after the Gerber import the list holds {layer_names(q)}")
    import_file(q, "Импорт Excellon", re.compile(r"Excellon"), drill, r"(Excellon.*успешно|успешно.*Excellon)",
                excellon_options=True)
    check(layer_names(q) == ["pic18f14k50.txt", "pic18f14k50.gtl"],
          f"after the Excellon import the list holds {layer_names(q)}")
    import_file(q, "Импорт Образа", re.compile(r"(изображение|image)"), picture, r"Импорт изображения успешно")
    check(layer_names(q) == ["logo.png", "pic18f14k50.txt", "pic18f14k50.gtl"],
          f"after the picture import the list holds {layer_names(q)}")

    # A broken picture: a message says so and the three layers stay.
    q.click_named("Импорт Образа", "push button")
    choose_file(q, re.compile(r"(изображение|image)"), broken)
    window = wait_message(q, r"неподдерживаемый формат", timeout=30)
    q.screenshot("broken-message")
    close_message(q, window)
    check(layer_names(q) == ["logo.png", "pic18f14k50.txt", "pic18f14k50.gtl"],
          f"after the broken picture the list holds {layer_names(q)}")
    # A broken Gerber file: the conversion reports its error and the three layers stay.
    q.click_named("Импорт Gerber", "push button")
    choose_file(q, re.compile(r"Gerber"), broken_gerber)
    window = wait_message(q, r"(Ошибка|Невозможно|Нет изображения)", timeout=60)
    said = message_text(window)
    q.screenshot("broken-gerber-message")
    close_message(q, window)
    check("успешно" not in said, f"the broken Gerber file is reported as imported: {said!r}")
    check(layer_names(q) == ["logo.png", "pic18f14k50.txt", "pic18f14k50.gtl"],
          f"after the broken Gerber file the list holds {layer_names(q)}")

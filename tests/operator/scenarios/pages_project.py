"""The project page: save to a file, close with unsaved work (the question), reopen the file."""

import os
import re

from qorop import check, scenario
from qorop.dialogs import choose_file, close_message, dialogs, wait_message, wait_question
from scenarios.pages_import import import_file, layer_names, make_picture

PICTURE_TITLE = re.compile(r"(изображение|image)")
PROJECT_SAVE = re.compile(r"^(Сохранить проект|Save project)$")
PROJECT_OPEN = re.compile(r"^(Открыть проект|Open project)$")
UNSAVED = r"Несохранённая работа"


def import_picture(q, path):
    q.tab("Печать")
    q.tab("1. Импорт слоев")
    import_file(q, "Импорт Образа", PICTURE_TITLE, path, r"Импорт изображения успешно")


@scenario("pages_project_save_close_reopen")
def pages_project_save_close_reopen(ctx):
    q, d = ctx.qor, ctx.desktop
    kept = make_picture(ctx, "kept.png", "circle 150,100 150,160")
    later = make_picture(ctx, "later.png", "rectangle 20,20 280,60")
    project = os.path.join(ctx.work, "job.qor")

    import_picture(q, kept)
    q.tab("Проект")
    q.click_named("Сохранить в файл", "push button")
    choose_file(q, PROJECT_SAVE, project)
    close_message(q, wait_message(q, r"Проект успешно сохранен в файл", timeout=60))
    check(os.path.getsize(project) > 1000, "the project file is (nearly) empty")

    # Work after the save is unsaved: closing asks; "Отмена" keeps the window, "Не сохранять" closes.
    import_picture(q, later)
    check(layer_names(q) == ["later.png", "kept.png"], f"the list holds {layer_names(q)}")
    q.close()
    question = wait_question(q, UNSAVED)
    q.screenshot("unsaved-question")
    q.click(q.find(re.compile(r"^(Отмена|Cancel)$"), "push button", within=question))
    q.wait_for(lambda: not dialogs(q), 10, "the question to close on Cancel")
    check(q.running(), "QOR ended although the close was cancelled")
    q.main_window()
    q.close()
    question = wait_question(q, UNSAVED)
    q.click(q.find(re.compile(r"^(Не сохранять|Discard)$"), "push button", within=question))
    rc = q.wait_exit(60)
    check(rc == 0, f"QOR ended with status {rc}")

    # Restored through the page's button: the saved layer only, and nothing to ask at close.
    q = ctx.qor = ctx.new_qor().start()
    q.tab("Печать")
    q.tab("Проект")
    q.click_named("Восстановить с файла", "push button")
    choose_file(q, PROJECT_OPEN, project)
    close_message(q, wait_message(q, r"Проект успешно загружен из файла", timeout=60))
    q.tab("1. Импорт слоев")
    check(layer_names(q) == ["kept.png"], f"the restored project holds the layers {layer_names(q)}")
    q.screenshot("restored-by-button")
    q.close()
    rc = q.wait_exit(60)
    check(rc == 0, f"QOR ended with status {rc} after closing a just restored project")

    # Opened from the command line, as the desktop does with a .qor file.
    q = ctx.qor = ctx.new_qor(extra_args=[project]).start()
    q.tab("Печать")
    q.tab("1. Импорт слоев")
    q.wait_for(lambda: layer_names(q) == ["kept.png"], 30, "the project's layer in the list")
    q.screenshot("opened-from-command-line")

"""Work from outside that cannot be used is refused with a word, and nothing is passed off as success."""

import os
import subprocess
import zipfile

from qorop import check, scenario


def _foreign_project(ctx):
    path = os.path.join(ctx.work, "foreign.qor")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("readme.txt", "not a project\n")
    return path


def _any_dialog_says(q, words):
    return any(all(w in t for w in words) for t in q.dialog_texts())


@scenario("refusal_foreign_project_on_the_command_line", start=False)
def refusal_foreign_project_on_the_command_line(ctx):
    q = ctx.new_qor(extra_args=[_foreign_project(ctx)]).start()
    ctx.qor = q
    q.wait_for(lambda: _any_dialog_says(q, ["Ошибка при загрузке проекта"]), 30,
               "the project error message")
    check(not _any_dialog_says(q, ["успешно загружен"]), "a foreign archive is reported as loaded")
    check("успешно загружен" not in q.log(), "the log calls the foreign archive loaded")


@scenario("refusal_print_with_unbound_markers", start=False)
def refusal_print_with_unbound_markers(ctx):
    """A print image without markers that place it: "Печать" says why and nothing reaches the machine."""
    picture = os.path.join(ctx.work, "print.png")
    subprocess.run(["convert", "-size", "400x300", "xc:white", "-fill", "black", "-draw",
                    "rectangle 40,40 360,80", "-type", "Grayscale", picture], check=True)
    project = os.path.join(ctx.work, "job.qor")
    subprocess.run([ctx.cli, "project", "create", project, "--print", picture], check=True, capture_output=True)
    q = ctx.new_qor(extra_args=[project]).start()
    ctx.qor = q
    from qorop.checks import carriage, wait_online

    wait_online(q)
    q.tab("4. Печать")
    before = carriage(q)
    q.click_named("Печать", "push button")
    q.wait_for(lambda: _any_dialog_says(q, ["Печать не начата"]), 20, "the refusal of the print")
    check(carriage(q) == before, "the carriage moved for a print that was refused")

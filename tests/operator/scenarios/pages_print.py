"""The print page: a project with a print image and bound markers; start, progress, stop, start, end."""

import os
import re
import subprocess

from qorop import check, scenario
from qorop.checks import wait_online
from qorop.dialogs import close_message, message_text, wait_message

BOARD = ("gerber", "boards", "usbvil")


def print_project(ctx):
    """The usbvil board rendered at 600 DPI and generated with the example calibration, cut to its bottom
    80 rows so that a print takes seconds; the markers are the generated ones."""
    board = os.path.join(ctx.fixtures, *BOARD)
    calib = os.path.join(ctx.work, "calib.png")
    printed = os.path.join(ctx.work, "print.png")
    strip = os.path.join(ctx.work, "strip.png")
    project = os.path.join(ctx.work, "print.qor")
    run = lambda *a: subprocess.run([ctx.cli, *a], check=True, capture_output=True)  # noqa: E731
    run("render", os.path.join(board, "pic18f14k50.gtl"), "--invert", "--transparency", "1",
        os.path.join(board, "pic18f14k50.txt"), "--dpi", "600", "-o", calib)
    run("generate", calib, "--markers", os.path.join(ctx.source, "examples", "usbvil-600dpi.aix"), "-o", printed)
    subprocess.run(["convert", printed, "-gravity", "south", "-crop", "x80+0+0", "+repage", strip], check=True)
    run("project", "create", project, "--calib", calib, "--print", strip, "--markers",
        os.path.join(ctx.work, "print.ini"))
    return project


def progress_bar(q):
    label = q.find("Прогресс:", "label")
    ly = label.centre()[1]
    bars = [b for b in q.find_all(role="progress bar") if abs(b.centre()[1] - ly) < 10]
    check(bars, "no progress bar beside \"Прогресс:\"")
    return bars[0]


@scenario("pages_print_start_stop_end", start=False)
def pages_print_start_stop_end(ctx):
    project = print_project(ctx)
    q = ctx.qor = ctx.new_qor(extra_args=[project]).start()
    wait_online(q)
    q.tab("Печать")
    q.tab("4. Печать")
    start = q.find("Печать", "push button")
    q.wait_for(lambda: start.enabled, 20, "\"Печать\" to be enabled with the project's print image")
    bar = progress_bar(q)

    # First print: progress shows, then "Стоп" cancels it.
    q.click(start)
    q.wait_for(lambda: bar.value() > 0, 30, "the progress bar to move")
    q.screenshot("printing")
    q.click_named("Стоп", "push button")
    window = wait_message(q, r"Печать отменена пользователем", timeout=30)
    said = message_text(window)
    check(re.search(r"Общее время печати: \d\d:\d\d:\d\d", said), f"no print time in the message: {said!r}")
    q.screenshot("stopped")
    close_message(q, window)

    # Second print runs to its end.
    q.wait_for(lambda: start.enabled, 20, "\"Печать\" to be enabled again after the stop")
    q.click(start)
    q.wait_for(lambda: bar.value() > 0, 30, "the progress bar to move in the second print")
    q.wait_for(lambda: q.find_all(re.compile(r"^00:00:0[1-9]$"), "label"), 20, "the elapsed time to count")
    window = wait_message(q, r"Печать успешно завершена", timeout=120)
    said = message_text(window)
    q.screenshot("completed")
    close_message(q, window)
    check("отменена" not in said, f"the second print reports a cancel: {said!r}")
    elapsed = q.find(re.compile(r"^\d\d:\d\d:\d\d$"), "label")
    check(elapsed.name != "00:00:00", "the elapsed time still reads 00:00:00 after a print")

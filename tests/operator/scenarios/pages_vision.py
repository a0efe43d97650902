"""The vision tab: training the camera scales with "Обучение старт" and a right-drag, a right-drag that
then moves the carriage, and "Авто центр" on the Hough page with video running."""

import re

from qorop import check, scenario
from qorop.checks import camera_switch, camera_view, coordinate_labels
from qorop.dialogs import close_message, message_text, wait_message
from qorop.operator import field_beside, jog, right_drag, settled


def picture_point(q, dx, dy):
    x, y, w, h = camera_view(q).extents()
    return x + w // 2 + dx, y + h // 2 + dy


@scenario("pages_vision_training_drag_and_auto_centre", args=("--start-video", "Emulated camera"))
def pages_vision_training_drag_and_auto_centre(ctx):
    q, d = ctx.qor, ctx.desktop
    switch = camera_switch(q)
    q.wait_for(lambda: switch.checked, 30, "video to run")

    # Training: the switch takes the carriage's start, the jogs move it, the right-drag gives the pixels.
    q.tab("Зрение")
    q.tab("Обучение")
    training = q.click_named("Обучение старт", "check box")
    q.wait_for(lambda: training.checked, 5, "the training switch to be ticked")
    q.tab("Печать")
    labels = coordinate_labels(q)
    start = settled(q, labels, "before training")
    jog(q, labels, "Вправо")
    settled(q, labels, "after the jog right")
    jog(q, labels, "Вверх")
    moved = settled(q, labels, "after the jogs")
    right_drag(d, picture_point(q, 40, 20), picture_point(q, -40, -20))
    window = wait_message(q, r"Обучение завершено!", timeout=20)
    said = message_text(window)
    q.screenshot("trained")
    close_message(q, window)
    scales = [float(m) for m in re.findall(r"[XY] масштаб: (-?[\d.]+)", said)]
    check(len(scales) == 2 and all(s != 0 for s in scales), f"the training gave the scales {scales}: {said!r}")
    check(f"Станок A: X = {start[0]}, Y = {start[1]}" in said and f"Станок B: X = {moved[0]}, Y = {moved[1]}" in said,
          f"the machine positions of the training are not {start} and {moved}: {said!r}")
    q.tab("Зрение")
    q.tab("Обучение")
    check(not q.find("Обучение старт", "check box").checked, "the training switch is still ticked after the round")
    shown = [float(field_beside(q, f"Масштаб {a}:").text().replace(",", ".")) for a in "XY"]
    check(all(abs(s - t) < 1e-3 for s, t in zip(shown, scales)), f"the scale fields show {shown}, not {scales}")

    # Hough hole search: the frame shows holes of the board; "Авто центр" finds one and drives to it.
    q.tab("Поиск отверстий")
    q.tab("Алгоритм Хафа")
    q.tab("Печать")
    before = settled(q, labels, "before Авто центр")
    q.tab("Зрение")
    q.click_named("Авто центр", "push button")
    found = q.wait_for(lambda: q.find_all(re.compile(r"^Отверстие \(Хаф\): X=\d+ Y=\d+$"), "label"), 20,
                       "the hole found by Авто центр under the camera picture")
    q.screenshot("auto-centre")
    q.tab("Печать")
    centred = settled(q, labels, "after Авто центр")
    check(centred != before, f"Авто центр ({found[0].name}) left the carriage at {before}")

    # With training off, a right-drag on the camera picture moves the carriage.
    right_drag(d, picture_point(q, -30, -15), picture_point(q, 30, 15))
    dragged = settled(q, labels, "after the right-drag")
    check(dragged != centred, f"the right-drag left the carriage at {centred}")
    q.screenshot("dragged")

"""The dataset page: Ctrl+D brings it out, "Создать" freezes a frame, a right-drag marks a hole,
"Сохранить" writes the frame and its label file into ImageDataSet/."""

import glob
import os
import re

from qorop import check, scenario
from qorop.checks import camera_switch, camera_view
from qorop.operator import right_drag


@scenario("pages_dataset_mark_and_save", args=("--start-video", "Emulated camera"))
def pages_dataset_mark_and_save(ctx):
    q, d = ctx.qor, ctx.desktop
    switch = camera_switch(q)
    q.wait_for(lambda: switch.checked, 30, "video to run")
    check(not q.find_all("Создать", "push button"), "the dataset page shows before Ctrl+D")
    q.focus_main()
    d.key("ctrl+d")
    create = q.find("Создать", "push button", timeout=10)
    page = q.find("Датасет", "page tab")
    check(page.current_tab, "Ctrl+D did not bring the dataset page forward")
    q.wait_for(lambda: create.enabled, 10, "\"Создать\" to be enabled")
    save = q.find("Сохранить", "push button")
    check(not save.enabled, "\"Сохранить\" is enabled before a frame is made")
    q.click(create)
    q.wait_for(lambda: save.enabled, 10, "\"Сохранить\" to be enabled while marking")

    x, y, w, h = camera_view(q).extents()
    cx, cy = x + w // 2, y + h // 2
    right_drag(d, (cx - 20, cy), (cx + 20, cy))
    q.screenshot("marked")
    q.click(save)
    folder = os.path.join(ctx.home, "ImageDataSet")
    q.wait_for(lambda: glob.glob(os.path.join(folder, "*.txt")), 10, "a label file in ImageDataSet/")
    frames = glob.glob(os.path.join(folder, "*.jpg"))
    labels = glob.glob(os.path.join(folder, "*.txt"))
    check(len(frames) == 1 and len(labels) == 1, f"ImageDataSet/ holds {os.listdir(folder)}")
    check(os.path.splitext(frames[0])[0] == os.path.splitext(labels[0])[0], "the frame and its labels differ in name")
    check(re.match(r"^Vexa_\d{8}_\d{6}_[0-9a-f]{8}$", os.path.basename(os.path.splitext(frames[0])[0])),
          f"the pair is named {os.path.basename(frames[0])}")
    with open(labels[0]) as f:
        lines = [l.split() for l in f.read().splitlines() if l.strip()]
    check(len(lines) == 1 and len(lines[0]) == 5, f"the label file holds {lines}, not one circle")
    cls, lx, ly, bw, bh = lines[0]
    check(cls == "0" and 0.3 < float(lx) < 0.7 and 0.3 < float(ly) < 0.7,
          f"the circle is not near the frame's centre: {lines[0]}")
    check(0 < float(bw) < 0.5 and 0 < float(bh) < 0.5, f"the circle's box is not small: {lines[0]}")
    check(os.path.getsize(frames[0]) > 1000, "the stored frame is (nearly) empty")
    q.wait_for(lambda: create.enabled and not save.enabled, 10, "the page to return to idle after the save")
    base = os.path.basename(os.path.splitext(frames[0])[0])
    q.wait_for(lambda: q.find_all(base, "list item"), 10, f"the saved frame {base} in the page's list")
    check(q.find_all(re.compile(r"^Файлов: 1/0 \(ZIP: 0\)$"), "label"), "the count does not read one marked frame")
    q.screenshot("saved")

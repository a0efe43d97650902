"""The camera panel: video at default settings, the emulated camera's picture at the default mirrors, and
the pointer after a right-click on the picture."""

import os
import re
import subprocess
import time

from qorop import check, scenario
from qorop.checks import camera_switch, camera_view
from qorop.pixels import region


@scenario("camera_right_click_leaves_the_mouse_free", args=("--start-video", "Emulated camera"))
@scenario("camera_right_click_leaves_the_mouse_free_full_hd", screen=(1920, 1080),
          args=("--start-video", "Emulated camera"))
def camera_right_click_leaves_the_mouse_free(ctx):
    q, d = ctx.qor, ctx.desktop
    switch = camera_switch(q)
    q.wait_for(lambda: switch.checked, 30, "video to run")
    time.sleep(1)
    view = camera_view(q)
    x, y = q.visible_centre(view)
    d.move(x, y)
    d.press(3)
    time.sleep(0.1)
    d.release(3)
    time.sleep(0.3)
    q.tab("Настройки")  # a left click on another tab must still reach the window
    q.tab("Зрение")
    q.tab("Печать")


@scenario("camera_video_starts_at_default_settings")
def camera_video_starts_at_default_settings(ctx):
    q = ctx.qor
    switch = camera_switch(q)
    q.wait_for(lambda: switch.enabled, 20, "the video switch to be enabled on a fresh program folder")
    resolution = q.find(re.compile(r"^Resolution \d+ x \d+"), "combo box")
    check(resolution.name, "no camera format is selected")
    q.click(switch)
    q.wait_for(lambda: switch.checked, 5, "the video switch to stay ticked")
    time.sleep(2)
    check(switch.checked, "the video switch unticked itself")
    check("the largest" in q.log(), "the log does not say which format was chosen")



def _board_picture(ctx):
    """A board of the scenario's own, 1300 x 760 pixels at 5080 dpi (184 x 108 steps, more than the
    camera's frame): white, a large black disc in its lower left quarter and a small one in its upper
    right quarter."""
    path = os.path.join(ctx.work, "board.png")
    subprocess.run(["convert", "-size", "1300x760", "xc:white", "-fill", "black",
                    "-draw", "circle 325,570 325,480", "-draw", "circle 975,190 975,145", path],
                   check=True, capture_output=True)
    return path


@scenario("camera_default_view_shows_the_board_as_it_lies", start=False)
def camera_default_view_shows_the_board_as_it_lies(ctx):
    """At the default settings the emulated camera shows the board as its picture: the disc that lies at
    the left of the board shows at the left, the upper one above. The board is centred under the camera
    as the program starts (carriage 0, 0: the camera at bed 1020, 1857)."""
    q = ctx.qor = ctx.new_qor(extra_args=["--start-video", "Emulated camera",
                                          "--board", _board_picture(ctx), "--board-dpi", "5080",
                                          "--board-placement", "928.03,1803.23,0"]).start()
    switch = camera_switch(q)
    q.wait_for(lambda: switch.checked, 30, "video to run")
    check(q.find("Отразить по горизонтали", "check box").checked, "the left-right mirror is off by default")
    check(q.find("Отразить по вертикали", "check box").checked, "the top-bottom mirror is off by default")
    time.sleep(1.0)
    vx, vy, vw, vh = camera_view(q).extents()
    # The 1280 x 720 frame fitted into the view, centred.
    zoom = min(vw / 1280, vh / 720)
    fw, fh = int(1280 * zoom), int(720 * zoom)
    fx, fy = vx + (vw - fw) // 2, vy + (vh - fh) // 2
    pixels = region(q.screenshot("default-view"), fx + 4, fy + 4, fw - 8, fh - 8)
    w, h = fw - 8, fh - 8
    levels = sorted((r + g + b) // 3 for r, g, b in pixels)
    paper = levels[len(levels) * 9 // 10]
    quarters = {"left bottom": 0, "right bottom": 0, "left top": 0, "right top": 0}
    for i, (r, g, b) in enumerate(pixels):
        if (r + g + b) // 3 < paper / 2:
            x, y = i % w, i // w
            quarters[("left " if x < w / 2 else "right ") + ("top" if y < h / 2 else "bottom")] += 1
    # Disc areas on screen: 90 and 45 picture pixels in radius, 0.1415 steps a picture pixel, 0.13 a frame
    # pixel.
    large = 3.14159 * (90 * 0.1415 / 0.13 * zoom) ** 2
    small = 3.14159 * (45 * 0.1415 / 0.13 * zoom) ** 2
    seen = ", ".join(f"{k} {v}" for k, v in quarters.items())
    check(abs(quarters["left bottom"] - large) < 0.35 * large, f"the large disc is not at the left bottom: {seen}")
    check(abs(quarters["right top"] - small) < 0.35 * small, f"the small disc is not at the right top: {seen}")
    check(quarters["right bottom"] < 0.2 * large and quarters["left top"] < 0.2 * large,
          f"dark where the board has none: {seen}")

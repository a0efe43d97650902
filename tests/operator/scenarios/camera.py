"""The camera panel: video at default settings, and the pointer after a right-click on the picture."""

import re
import time

from qorop import check, scenario
from qorop.checks import camera_switch, camera_view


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

"""Video through the camera bridge: a bridge that dies mid-video is noticed, said once, and the panel
falls back to the system's capture."""

import os
import re
import subprocess
import time
import urllib.request

from qorop import check, scenario
from qorop.checks import camera_switch

BRIDGE_BOX = re.compile(r"^(Подключение через Python Bridge|Connect through the Python Bridge)$")


BRIDGE_LINE = re.compile(rb"^camera bridge on [0-9.]+:([0-9]+)$", re.M)


def _bridge(ctx):
    """Starts the emulator's camera bridge on a free port; returns the process and the port it names."""
    path = os.path.join(ctx.artifacts, "bridge.log")
    log = open(path, "wb")
    p = subprocess.Popen([os.path.join(os.path.dirname(ctx.cli), "qor-emulator"), "--camera-bridge", "0"],
                         stdout=log, stderr=subprocess.STDOUT)
    ctx.extra = getattr(ctx, "extra", [])
    deadline = time.monotonic() + 30
    port = None
    while True:
        try:
            if port is None:
                with open(path, "rb") as f:
                    m = BRIDGE_LINE.search(f.read())
                if not m:
                    raise OSError("the bridge has not named its port yet")
                port = int(m.group(1))
            urllib.request.urlopen(f"http://127.0.0.1:{port}/ping", timeout=1).read()
            return p, port
        except OSError:
            if time.monotonic() > deadline or p.poll() is not None:
                raise
            time.sleep(0.2)


@scenario("bridge_dying_mid_video_falls_back", start=False)
def bridge_dying_mid_video_falls_back(ctx):
    bridge, port = _bridge(ctx)
    try:
        q = ctx.new_qor(env={"QOR_CAMERA_BRIDGE": f"127.0.0.1:{port}"}).start()
        ctx.qor = q
        box = q.find(BRIDGE_BOX, "check box")
        check(box.checked, "the bridge box is not ticked although a bridge answers")
        switch = camera_switch(q)
        q.wait_for(lambda: switch.enabled, 30, "the video switch to be enabled by the bridge's formats")
        q.click(switch)
        q.wait_for(lambda: switch.checked, 10, "bridge video to run")
        time.sleep(2)
        bridge.kill()
        bridge.wait(10)
        t0 = time.monotonic()
        q.wait_for(lambda: not box.checked, 15, "the fall-back from the lost bridge")
        took = time.monotonic() - t0
        check(took < 5, f"the lost bridge was noticed only after {took:.1f} s")
        check(q.find_all(re.compile("Связь с сервером потеряна"), "label"), "the status does not say the bridge is lost")
        time.sleep(2)
        lost = q.log().count("[BRIDGE ERROR]")
        check(lost == 1, f"the lost bridge is logged {lost} times, not once")
    finally:
        if bridge.poll() is None:
            bridge.kill()

"""The dataset upload against a server that takes the request and never answers: "Отмена" and closing
the window end the request in flight at once, and the archive stays."""

import glob
import os
import socket
import subprocess
import threading
import time

from qorop import check, scenario


class SilentServer:
    """Accepts connections on loopback, reads whatever comes, never answers."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.received = 0
        self._stop = False
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        self.sock.settimeout(0.2)
        conns = []
        while not self._stop:
            try:
                c, _ = self.sock.accept()
                c.settimeout(0.05)
                conns.append(c)
            except socket.timeout:
                pass
            for c in conns:
                try:
                    data = c.recv(65536)
                    self.received += len(data)
                except (socket.timeout, OSError):
                    pass

    def close(self):
        self._stop = True
        self.sock.close()


def _frames(ctx, count=3):
    folder = os.path.join(ctx.home, "ImageDataSet")
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        base = os.path.join(folder, f"op_20261218_0000{i:02d}")
        subprocess.run(["convert", "-size", "640x480", "plasma:", "-quality", "95", base + ".jpg"], check=True)
        with open(base + ".txt", "w") as f:
            f.write("0 0.500000 0.500000 0.100000 0.100000\n")
    return folder


def _prepare(ctx, server):
    _frames(ctx)
    with open(os.path.join(ctx.home, "setting.dat"), "w", encoding="utf-8") as f:
        f.write(f"[DAT]\nForm1.EditDSUploadURL.Text=http://127.0.0.1:{server.port}/upload\n")


def _start_sending(ctx, server):
    q = ctx.qor.start()
    q.focus_main()
    ctx.desktop.key("ctrl+d")
    send = q.find("Запаковать и отправить", "push button", timeout=20)
    q.click(send)
    q.wait_for(lambda: server.received > 0, 30, "the archive to reach the server")
    return q


@scenario("upload_cancel_ends_the_request_in_flight", start=False)
def upload_cancel_ends_the_request_in_flight(ctx):
    server = SilentServer()
    try:
        _prepare(ctx, server)
        q = _start_sending(ctx, server)
        cancel = q.find("Отмена", "push button")
        q.click(cancel)
        t0 = time.monotonic()
        q.wait_for(lambda: "Отправка остановлена" in q.log(), 10, "the upload to stop")
        took = time.monotonic() - t0
        check(took < 1.5, f"the upload stopped {took:.1f} s after Отмена")
        archives = glob.glob(os.path.join(ctx.home, "ImageDataSet", "*.zip"))
        check(archives, "the archive is gone although the server stored nothing")
    finally:
        server.close()


@scenario("upload_close_during_sending_ends_the_program", start=False)
def upload_close_during_sending_ends_the_program(ctx):
    server = SilentServer()
    try:
        _prepare(ctx, server)
        q = _start_sending(ctx, server)
        q.close()
        t0 = time.monotonic()
        q.wait_exit(30)
        took = time.monotonic() - t0
        check(took < 5, f"the program ended {took:.1f} s after the window closed")
        check(glob.glob(os.path.join(ctx.home, "ImageDataSet", "*.zip")), "the archive is gone")
    finally:
        server.close()

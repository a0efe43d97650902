#!/usr/bin/python3
"""Runs operator scenarios: each on a desktop of its own with the real QOR on the emulator.

    run.py --list
    run.py NAME [NAME...] --qor build/test/bin/QOR [--artifacts DIR] [--fixtures DIR]

A failing scenario keeps a screenshot of the whole screen, the program's log and its output in
ARTIFACTS/NAME/; a passing one keeps its last screenshot only.
"""

import argparse
import faulthandler
import importlib
import os
import pkgutil
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from qorop import Desktop, Qor, registry  # noqa: E402


class Context:
    pass


def load_scenarios():
    import scenarios

    for info in pkgutil.iter_modules(scenarios.__path__):
        importlib.import_module("scenarios." + info.name)


def run_one(name, args):
    spec = registry[name]
    artifacts = os.path.join(args.artifacts, name)
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    work = tempfile.mkdtemp(prefix=f"qor-op-{name}-")
    ctx = Context()
    ctx.name = name
    ctx.artifacts = artifacts
    ctx.home = os.path.join(work, "home")
    ctx.work = work
    ctx.fixtures = args.fixtures
    ctx.source = os.path.dirname(os.path.dirname(HERE))
    ctx.exe = args.qor
    ctx.bindir = os.path.dirname(args.qor)
    ctx.cli = args.cli or os.path.join(ctx.bindir, "qor-cli")
    os.makedirs(ctx.home)
    width, height = spec["screen"]
    ctx.desktop = Desktop(width, height, artifacts)
    ctx.qor = None
    started = time.monotonic()
    ok = False
    try:
        ctx.desktop.start()
        ctx.qor = Qor(ctx.desktop, args.qor, ctx.home, artifacts, spec["args"], spec["env"])
        ctx.new_qor = lambda extra_args=(), env=None: Qor(ctx.desktop, args.qor, ctx.home, artifacts,
                                                          list(spec["args"]) + list(extra_args),
                                                          {**spec["env"], **(env or {})})
        if spec["start"]:
            ctx.qor.start()
        spec["fn"](ctx)
        ok = True
    except Exception:
        traceback.print_exc()
    finally:
        try:
            ctx.desktop.screenshot(os.path.join(artifacts, "failure.png" if not ok else "last.png"))
        except Exception:
            pass
        for q in [ctx.qor, *getattr(ctx, "extra", [])]:
            if q is not None and q.running():
                q.kill()
        log = os.path.join(ctx.home, "log", "qor.log")
        if os.path.exists(log):
            shutil.copy(log, os.path.join(artifacts, "qor.log"))
        ctx.desktop.stop()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{name}: {'passed' if ok else 'FAILED'} in {time.monotonic() - started:.1f} s"
          + ("" if ok else f" (screenshot and logs in {artifacts})"))
    return ok


def main():
    p = argparse.ArgumentParser()
    p.add_argument("names", nargs="*")
    p.add_argument("--list", action="store_true")
    p.add_argument("--cli", default="", help="qor-cli to make fixtures with (default: beside QOR)")
    p.add_argument("--qor", default=os.path.join(HERE, "..", "..", "build", "test", "bin", "QOR"))
    p.add_argument("--artifacts", default=os.path.join(tempfile.gettempdir(), "qor-operator"))
    p.add_argument("--fixtures", default=os.environ.get("QOR_FIXTURES_DIR", ""))
    args = p.parse_args()
    load_scenarios()
    if args.list:
        print("\n".join(sorted(registry)))
        return 0
    names = args.names or sorted(registry)
    unknown = [n for n in names if n not in registry]
    if unknown:
        print("unknown scenario: " + ", ".join(unknown), file=sys.stderr)
        return 2
    args.qor = os.path.abspath(args.qor)
    if len(names) == 1:
        faulthandler.dump_traceback_later(240, exit=False)  # where a hung scenario waits
        return 0 if run_one(names[0], args) else 1
    # pyatspi binds to the first session bus it sees: every scenario runs in a process of its own.
    failed = []
    for n in names:
        cmd = [sys.executable, os.path.abspath(__file__), n, "--qor", args.qor, "--artifacts", args.artifacts,
               "--fixtures", args.fixtures, "--cli", args.cli]
        if subprocess.run(cmd).returncode != 0:
            failed.append(n)
    print(f"{len(names) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

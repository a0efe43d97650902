"""The windows a page opens on top of the main window: Qt's file dialog, the message window, questions."""

import re
import time

from .app import ScenarioFailure

CLOSE = re.compile(r"^(Закрыть|Close)$")


def dialogs(q):
    return [w for w in q.top_windows() if w.role in ("dialog", "alert")]


def wait_question(q, pattern, timeout=20):
    """A dialog or message box on screen whose text matches `pattern`."""
    return q.wait_for(lambda: next((w for w in dialogs(q) if re.search(pattern, message_text(w))), None),
                      timeout, f"a question saying {pattern!r}")


def wait_dialog(q, title, timeout=20):
    """The dialog whose title matches `title` (a text or a pattern), once it shows."""
    def found():
        for w in dialogs(q):
            if (title.search(w.name) if isinstance(title, re.Pattern) else w.name == title):
                return w
        return None

    return q.wait_for(found, timeout, f"the dialog {title!r}")


def choose_file(q, title, path, timeout=20):
    """Answers Qt's file dialog as an operator does: the full path typed into its name field, Return."""
    dialog = wait_dialog(q, title, timeout)
    fields = [t for t in q.find_all(role="text", within=dialog) if t.enabled]
    if not fields:
        raise ScenarioFailure(f"the file dialog {title!r} has no name field")
    focused = [t for t in fields if t.has(_focused())]
    q.type_into(focused[0] if focused else fields[-1], path)
    time.sleep(0.2)
    q.desktop.key("Return")
    q.wait_for(lambda: not dialog.showing, 10, f"the file dialog {title!r} to close on Return")


def _focused():
    import pyatspi

    return pyatspi.STATE_FOCUSED


def message_text(window):
    """The lines the message window (or a message box) shows."""
    from .app import Node

    parts = []
    stack = [window]
    while stack:
        n = stack.pop()
        if n.role in ("text", "label") and n is not window:
            parts.append(n.text())
        stack.extend(reversed(n.children()))
    return "\n".join(p for p in parts if p)


def wait_message(q, pattern, timeout=60, title=re.compile(r"^(Сообщения|Messages)$")):
    """The message window once it shows a line matching `pattern` and its close button is enabled."""
    window = wait_dialog(q, title, timeout)

    def ready():
        close = q.find_all(CLOSE, "push button", within=window)
        return bool(close) and close[0].enabled and re.search(pattern, message_text(window))

    q.wait_for(ready, timeout, f"the message window to show {pattern!r} with its Close enabled")
    return window


def close_message(q, window):
    q.click(q.find(CLOSE, "push button", within=window))
    q.wait_for(lambda: not window.showing, 10, "the message window to close")

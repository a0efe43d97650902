#!/usr/bin/env python3
"""Writes Qt Designer forms (.ui) the way Designer does: one element a line, children indented by one
space more than their parent, an element that holds only text (or nothing) on one line. Text content
and attributes stay byte for byte as they are, so uic generates the same code; only the whitespace
between elements changes. Running it again on its own output changes nothing.

  format-ui.py FILE...          rewrites the files that are not formatted yet
  format-ui.py --check FILE...  names the files that are not formatted and exits with 1
"""
import re
import sys

# A tag, a comment, a processing instruction or a CDATA section; everything between is text.
TOKEN = re.compile(r"<!--.*?-->|<!\[CDATA\[.*?\]\]>|<\?.*?\?>|<[^>]*>", re.S)


class Element:
    def __init__(self, start):
        self.start = start  # the start tag exactly as written
        self.name = re.match(r"<\s*([^\s/>]+)", start).group(1)
        self.children = []  # Elements and comments (str)
        self.text = []  # raw text and CDATA pieces in order
        self.empty = start.endswith("/>")


def parse(source, path):
    """Returns (prolog lines, root element)."""
    prolog = []
    stack = []
    root = None
    pos = 0
    for m in TOKEN.finditer(source):
        between = source[pos : m.start()]
        pos = m.end()
        tok = m.group(0)
        if between:
            if stack:
                stack[-1].text.append(between)
            elif between.strip():
                raise ValueError(f"{path}: text outside the root element")
        if tok.startswith("<?") or (tok.startswith("<!--") and not stack):
            if root is not None:
                raise ValueError(f"{path}: markup after the root element")
            prolog.append(tok)
        elif tok.startswith("<!--"):
            stack[-1].children.append(tok)
        elif tok.startswith("<![CDATA["):
            if not stack:
                raise ValueError(f"{path}: CDATA outside the root element")
            stack[-1].text.append(tok)
        elif tok.startswith("</"):
            name = tok[2:-1].strip()
            if not stack or stack[-1].name != name:
                raise ValueError(f"{path}: unexpected </{name}>")
            stack.pop()
        else:
            e = Element(tok)
            if stack:
                stack[-1].children.append(e)
            elif root is None:
                root = e
            else:
                raise ValueError(f"{path}: a second root element")
            if not e.empty:
                stack.append(e)
    if stack or root is None:
        raise ValueError(f"{path}: unclosed element or no root element")
    if source[pos:].strip():
        raise ValueError(f"{path}: text after the root element")
    return prolog, root


def emit(e, depth, out, path):
    pad = " " * depth
    text = "".join(e.text)
    if e.empty:
        out.append(pad + e.start)
    elif not e.children:
        out.append(f"{pad}{e.start}{text}</{e.name}>")
    else:
        if text.strip():
            raise ValueError(f"{path}: <{e.name}> mixes text and elements")
        out.append(pad + e.start)
        for c in e.children:
            if isinstance(c, str):
                out.append(" " * (depth + 1) + c)
            else:
                emit(c, depth + 1, out, path)
        out.append(f"{pad}</{e.name}>")


def format_ui(source, path="<ui>"):
    prolog, root = parse(source, path)
    out = list(prolog)
    emit(root, 0, out, path)
    return "\n".join(out) + "\n"


def main(argv):
    check = bool(argv) and argv[0] == "--check"
    files = argv[1:] if check else argv
    unformatted = []
    for path in files:
        with open(path, encoding="utf-8", newline="") as f:
            source = f.read()
        try:
            formatted = format_ui(source, path)
        except ValueError as err:
            print(f"format-ui: {err}", file=sys.stderr)
            return 2
        if formatted != source:
            unformatted.append(path)
            if not check:
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write(formatted)
    if check and unformatted:
        for path in unformatted:
            print(f"{path}: not formatted as Qt Designer writes it")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""Reading a screenshot's pixels through ImageMagick (no imaging module needed)."""

import subprocess


def region(path, x, y, w, h):
    """The RGB pixels of a rectangle of a PNG, row by row."""
    raw = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def reddish(pixels, margin=50):
    return sum(1 for r, g, b in pixels if r - g > margin and r - b > margin)

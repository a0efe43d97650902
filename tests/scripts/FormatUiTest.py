#!/usr/bin/env python3
"""scripts/format-ui.py: Designer's layout, text kept byte for byte, a second run changes nothing, and
what it cannot lay out without changing meaning is refused."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "format-ui.py")
spec = importlib.util.spec_from_file_location("format_ui", SCRIPT)
format_ui = importlib.util.module_from_spec(spec)
spec.loader.exec_module(format_ui)

PROLOG = '<?xml version="1.0" encoding="UTF-8"?>\n'


class FormatUi(unittest.TestCase):
    def test_layout(self):
        cases = [
            # one line of nested elements
            ('<ui version="4.0"><class>F</class><widget class="QDialog" name="F"><property name="text">'
             "<string>Закрыть</string></property></widget><resources/></ui>",
             '<ui version="4.0">\n <class>F</class>\n <widget class="QDialog" name="F">\n'
             '  <property name="text">\n   <string>Закрыть</string>\n  </property>\n </widget>\n'
             " <resources/>\n</ui>\n"),
            # text with spaces, entities and a line break stays as written; attributes too
            ('<ui>\n\n<item row="0"  column="1"><string notr="true"> a &amp; &lt;b&gt;\n c </string></item></ui>',
             '<ui>\n <item row="0"  column="1">\n  <string notr="true"> a &amp; &lt;b&gt;\n c </string>\n'
             " </item>\n</ui>\n"),
            # an element with only whitespace inside keeps it; comments get a line of their own
            ("<ui><!-- c --><string>  </string><property/></ui>",
             "<ui>\n <!-- c -->\n <string>  </string>\n <property/>\n</ui>\n"),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                got = format_ui.format_ui(PROLOG + source)
                self.assertEqual(got, PROLOG + expected)
                self.assertEqual(format_ui.format_ui(got), got)

    def test_refuses_what_it_cannot_lay_out(self):
        for source in ["<ui><a>text<b/></a></ui>", "<ui><a></b></ui>", "<ui><a>", "<ui/><ui/>", "x<ui/>"]:
            with self.subTest(source=source):
                with self.assertRaises(ValueError):
                    format_ui.format_ui(source)

    def test_check_and_fix(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "F.ui")
            with open(path, "w", encoding="utf-8") as f:
                f.write(PROLOG + "<ui><class>F</class></ui>")
            run = lambda *a: subprocess.run([sys.executable, SCRIPT, *a], capture_output=True, text=True)
            self.assertEqual(run("--check", path).returncode, 1)
            self.assertEqual(run(path).returncode, 0)
            self.assertEqual(run("--check", path).returncode, 0)
            with open(path, encoding="utf-8") as f:
                self.assertEqual(f.read(), PROLOG + "<ui>\n <class>F</class>\n</ui>\n")


if __name__ == "__main__":
    unittest.main()

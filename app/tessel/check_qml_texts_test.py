#!/usr/bin/env python3
"""The QML text check names each key the data file lacks, however QML names it."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_qml_texts.py")
TSV = "Preview.Gallery.title\tComponents\nLevels.trusted\tTrusted\n"
HEADER = 'inline constexpr SettingText kSettingTexts[] = {\n    {"Preview.Gallery.fromBuild", "Preview.Gallery.title", X},\n};\n'


def run(qml):
    with tempfile.TemporaryDirectory() as d:
        tsv, header = os.path.join(d, "texts.tsv"), os.path.join(d, "setting_texts.h")
        with open(tsv, "w", encoding="utf-8") as f:
            f.write(TSV)
        with open(header, "w", encoding="utf-8") as f:
            f.write(HEADER)
        os.makedirs(os.path.join(d, "screens", "deep"))
        page = os.path.join(d, "screens", "deep", "Page.qml")
        with open(page, "w", encoding="utf-8") as f:
            f.write(qml)
        r = subprocess.run([sys.executable, TOOL, tsv, header, "--", os.path.join(d, "screens")], capture_output=True,
                           encoding="utf-8")
        return r.returncode, r.stdout


class Check(unittest.TestCase):
    def test_known_keys_pass(self):
        code, out = run("Item {\n  property var g: Strings.Preview.Gallery\n  property string a: g.title\n"
                        "  property string b: Strings.Levels.trusted\n  property string f: g.fromBuild\n  property string c: Strings.Levels[kind]\n"
                        "  // Strings.Nope.commented is not code\n}\n")
        self.assertEqual((code, out), (0, ""))

    def test_missing_keys_fail_with_their_names(self):
        cases = [
            ("Text { text: Strings.Preview.Gallery.missing }", "Strings.Preview.Gallery.missing"),
            ("Text { text: Strings.Preview.Galery.title }", "Strings.Preview.Galery.title"),
            ("Item {\n property var g: Strings.Preview.Gallery\n Text { text: page.g.subtitel } }",
             ":3: no text Strings.Preview.Gallery.subtitel"),
            ("Item { property var t: Strings.Nowhere }", "Strings.Nowhere"),
        ]
        for qml, named in cases:
            code, out = run(qml)
            self.assertEqual(code, 1, qml)
            self.assertIn(named, out, qml)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The text table generator refuses faulty data files and writes the rest."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_texts.py")


def run(data):
    with tempfile.TemporaryDirectory() as d:
        tsv, out = os.path.join(d, "t.tsv"), os.path.join(d, "t.h")
        with open(tsv, "w", encoding="utf-8", newline="\n") as f:
            f.write(data)
        r = subprocess.run([sys.executable, TOOL, tsv, out], capture_output=True, encoding="utf-8")
        header = open(out, encoding="utf-8").read() if os.path.exists(out) else None
        return r.returncode, r.stderr, header


class Generator(unittest.TestCase):
    def test_faults_fail_with_their_line(self):
        cases = [
            ("A.x\tone\nA.x\ttwo\n", ":2: A.x is already on line 1"),
            ("A.x one\n", ":1: no tab"),
            ("A.x\tone\n\nA.y\ttwo\n", ":2: no tab"),
            ("# A.x\tnote\n", "is not Group.key"),
            ("A.x\tbad \\q escape\n", ":1: A.x: a backslash"),
            ("A.x\tends in \\\n", ":1: A.x: a backslash"),
            ("x\ttext\n", ":1: 'x' is not Group.key"),
            ("A.Key\ttext\n", "is not Group.key"),
            ("A.delete\ttext\n", "is not Group.key"),
        ]
        for data, want in cases:
            code, err, header = run(data)
            self.assertEqual(code, 1, data)
            self.assertIn(want, err, data)
            self.assertIsNone(header, data)

    def test_escapes_nesting_and_order(self):
        code, err, header = run('B.b\tq"\\\\\\t\\n …\nA.G.a\t x \nB.c\t\n')
        self.assertEqual(code, 0, err)
        self.assertIn('namespace B {\ninline constexpr std::string_view b = "q\\"\\\\\\t\\n …";\n}', header)
        self.assertIn('namespace A::G {\ninline constexpr std::string_view a = " x ";\n}', header)
        self.assertIn('namespace B {\ninline constexpr std::string_view c = "";\n}', header)
        self.assertIn('std::array<TextEntry, 3> kAllTexts', header)
        self.assertLess(header.index('{"B.b", B::b}'), header.index('{"A.G.a", A::G::a}'))
        self.assertLess(header.index('{"A.G.a", A::G::a}'), header.index('{"B.c", B::c}'))


if __name__ == "__main__":
    unittest.main()

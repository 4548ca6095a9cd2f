#!/usr/bin/env python3
"""Checks strings_dump against the data file it was built from.

    dump_check.py STRINGS_DUMP TEXTS.tsv

With no group the dump is the data file's entry lines, in order, with the
texts made from build names between them (names the data file does not
hold, each once); with groups only theirs (nested groups included); a group
without entries fails the run with a message and status 1.
"""

import subprocess
import sys


def main(dump, tsv):
    with open(tsv, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    faults = []

    def run(*groups):
        return subprocess.run([dump, *groups], capture_output=True, encoding="utf-8")

    names = {l.split("\t", 1)[0] for l in lines}
    every = run()
    dumped = every.stdout.split("\n")[:-1]
    ours = [l for l in dumped if l.split("\t", 1)[0] in names]
    others = [l.split("\t", 1)[0] for l in dumped if l.split("\t", 1)[0] not in names]
    if every.returncode != 0 or ours != lines:
        faults.append("the whole dump differs from the data file")
    if len(set(others)) != len(others) or any("\t" not in l or l.endswith("\t") for l in dumped):
        faults.append(f"the texts made from build names are not each once with a text: {others}")
    some = run("Quit", "Preview")
    want = [l for l in dumped if l.startswith("Quit.") or l.startswith("Preview.")]
    if some.returncode != 0 or some.stdout.split("\n")[:-1] != want:
        faults.append("the dump of Quit and Preview differs from their lines")
    if not any(l.startswith("Preview.Gallery.") for l in want):
        faults.append("Preview does not take in Preview.Gallery")
    odd = run("Quit", "Qui")
    if odd.returncode != 1 or "no group Qui" not in odd.stderr:
        faults.append(f"an unknown group gave status {odd.returncode} and {odd.stderr!r}")
    for f in faults:
        print("dump_check: " + f, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

#!/usr/bin/env python3
"""Checks that every text key the app's QML names is in texts.tsv.

    check_qml_texts.py TEXTS.tsv [SETTING_TEXTS.h] -- PATH...

The texts are the data file's entries and, from a header, the texts made
from build settings (the {"Group.key", ...} entries of its table). Each PATH is a .qml file or a folder searched for them. A key is named as
Strings.Group.key (groups nest), or through a property that holds a group
(`property var g: Strings.Preview.Gallery`, then `g.title` or
`gallery.g.title`). A key or group the data file lacks is printed as
"FILE:LINE: no text Strings.NAME in texts.tsv" and the run ends with status
1, so that a screen never shows `undefined` in place of a text. Keys
computed at run time (Strings.Levels[kind]) are not seen here.
"""

import os
import re
import sys

DIRECT = re.compile(r"(?<![\w.])Strings((?:\.[A-Z]\w*)+)(?:\.([a-z]\w*))?")
ALIAS = re.compile(r"property\s+var\s+(\w+)\s*:\s*Strings((?:\.[A-Z]\w*)+)\s*(?://.*)?$")


SETTING = re.compile(r'^\s*\{"([A-Z][\w.]*)", "')


def read_names(files):
    keys, groups = set(), set()
    for path in files:
        with open(path, encoding="utf-8") as f:
            for line in f:
                if path.endswith(".h"):
                    m = SETTING.match(line)
                    name = m.group(1) if m else ""
                else:
                    name = line.split("\t", 1)[0].strip()
                if not name:
                    continue
                keys.add(name)
                parts = name.split(".")
                for i in range(1, len(parts)):
                    groups.add(".".join(parts[:i]))
    return keys, groups


def qml_files(paths):
    for p in paths:
        if os.path.isdir(p):
            for root, _, files in os.walk(p):
                for f in sorted(files):
                    if f.endswith(".qml"):
                        yield os.path.join(root, f)
        else:
            yield p


def check_file(path, keys, groups):
    faults = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    aliases = {}
    for line in lines:
        m = ALIAS.search(line)
        if m:
            aliases[m.group(1)] = m.group(2)[1:]
    uses = [re.compile(r"(?<![\w])" + re.escape(a) + r"\.([a-z]\w*)") for a in aliases]
    for number, line in enumerate(lines, 1):
        code = line.split("//", 1)[0]
        for m in DIRECT.finditer(code):
            group = m.group(1)[1:]
            name = group + "." + m.group(2) if m.group(2) else group
            if name not in (keys if m.group(2) else groups):
                faults.append(f"{path}:{number}: no text Strings.{name} in texts.tsv")
        for (alias, group), use in zip(aliases.items(), uses):
            for m in use.finditer(code):
                name = group + "." + m.group(1)
                if name not in keys:
                    faults.append(f"{path}:{number}: no text Strings.{name} in texts.tsv")
    return faults


def main(argv):
    if "--" not in argv or argv.index("--") < 2:
        print("usage: check_qml_texts.py TEXTS.tsv [SETTING_TEXTS.h] -- PATH...", file=sys.stderr)
        return 2
    split = argv.index("--")
    keys, groups = read_names(argv[1:split])
    faults = []
    for path in qml_files(argv[split + 1:]):
        faults.extend(check_file(path, keys, groups))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
